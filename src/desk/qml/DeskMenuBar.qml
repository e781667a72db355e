import QtQuick
import QtQuick.Controls
import Murmurline.Desk

// The application menu and the Edit menu. The actions, with their Ctrl shortcuts, belong to the
// window, so the shortcuts work while the menus are closed; each item shows its shortcut.
MenuBar {
    id: root

    required property Action listenAction
    required property Action settingsAction
    required property Action helpAction
    required property Action aboutAction
    required property Action hideAction
    required property Action quitAction
    required property Action cutAction
    required property Action copyAction
    required property Action pasteAction
    required property Action selectAllAction

    // Opens the menu at `index` as a click on its title does.
    function openMenu(index) {
        const title = itemAt(index) as MenuBarItem
        if (title && !(title.menu && title.menu.visible))
            title.triggered()
    }

    font: Theme.body
    Accessible.role: Accessible.MenuBar
    Accessible.name: "Menu bar"

    delegate: MenuBarItem {
        id: title

        leftPadding: Theme.menuItemPadding
        rightPadding: Theme.menuItemPadding
        topPadding: 5
        bottomPadding: 5
        font: Theme.body
        hoverEnabled: true
        // Without the mnemonic's marker, for screen readers as on screen.
        Accessible.name: title.text.replace(/&(.)/g, "$1")

        contentItem: Text {
            // The mnemonic's marker opens the menu with Alt; it is not drawn.
            text: title.text.replace(/&(.)/g, "$1")
            font: title.font
            color: Theme.primary
            textFormat: Text.PlainText
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: Theme.glyphRadius
            // By its menu, not by `highlighted`, which stays on after the menu has closed.
            color: title.down || (title.menu && title.menu.visible) ? Theme.popupHighlight
                   : title.hovered ? Theme.hoverFill : "transparent"
        }
    }
    background: Rectangle {
        color: Theme.ink
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.divider
        }
    }

    DeskMenu {
        title: "&Murmurline"
        MenuEntry { action: root.listenAction }
        MenuEntry { action: root.settingsAction }
        MenuSeparator {
            contentItem: Rectangle {
                implicitHeight: 1
                color: Theme.divider
            }
        }
        MenuEntry { action: root.helpAction }
        MenuEntry { action: root.aboutAction }
        MenuSeparator {
            contentItem: Rectangle {
                implicitHeight: 1
                color: Theme.divider
            }
        }
        MenuEntry { action: root.hideAction }
        MenuEntry { action: root.quitAction }
    }
    DeskMenu {
        title: "&Edit"
        MenuEntry { action: root.cutAction }
        MenuEntry { action: root.copyAction }
        MenuEntry { action: root.pasteAction }
        MenuEntry { action: root.selectAllAction }
    }
}
