import QtQuick
import QtQuick.Controls

// The application menu and the Edit menu. The actions, with their Ctrl shortcuts, belong to the
// window, so the shortcuts work while the menus are closed.
MenuBar {
    id: root

    required property Action hideAction
    required property Action quitAction
    required property Action cutAction
    required property Action copyAction
    required property Action pasteAction
    required property Action selectAllAction

    Accessible.role: Accessible.MenuBar
    Accessible.name: "Menu bar"

    Menu {
        title: "Murmurline"
        MenuItem { action: root.hideAction }
        MenuItem { action: root.quitAction }
    }
    Menu {
        title: "Edit"
        MenuItem { action: root.cutAction }
        MenuItem { action: root.copyAction }
        MenuItem { action: root.pasteAction }
        MenuItem { action: root.selectAllAction }
    }
}
