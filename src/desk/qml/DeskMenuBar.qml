import QtQuick
import QtQuick.Controls

// The application menu and the Edit menu, with the usual Ctrl shortcuts.
MenuBar {
    id: root

    signal hideRequested()
    signal quitRequested()
    // One of "cut", "copy", "paste" or "selectAll".
    signal editRequested(string command)

    Accessible.role: Accessible.MenuBar
    Accessible.name: "Menu bar"

    Menu {
        title: "Murmurline"
        Action {
            text: "Hide Murmurline"
            shortcut: "Ctrl+H"
            onTriggered: root.hideRequested()
        }
        Action {
            text: "Quit Murmurline"
            shortcut: "Ctrl+Q"
            onTriggered: root.quitRequested()
        }
    }
    Menu {
        title: "Edit"
        Action {
            text: "Cut"
            shortcut: "Ctrl+X"
            onTriggered: root.editRequested("cut")
        }
        Action {
            text: "Copy"
            shortcut: "Ctrl+C"
            onTriggered: root.editRequested("copy")
        }
        Action {
            text: "Paste"
            shortcut: "Ctrl+V"
            onTriggered: root.editRequested("paste")
        }
        Action {
            text: "Select All"
            shortcut: "Ctrl+A"
            onTriggered: root.editRequested("selectAll")
        }
    }
}
