import QtQuick
import QtQuick.Controls
import Murmurline.Desk

// The one window: the menu bar above the Desk. The host sets its title, level and frame.
ApplicationWindow {
    id: root

    required property Coach coach
    // Height the menu bar takes above the Desk, so the host can size the Desk itself.
    readonly property real chrome: menuBar ? menuBar.height : 0

    signal hideRequested()
    signal quitRequested()

    visible: false
    color: Theme.ink
    // The dark appearance, whatever the desktop's setting.
    palette {
        window: Theme.ink
        windowText: Theme.primary
        base: Theme.control
        alternateBase: Theme.raised
        button: Theme.raised
        buttonText: Theme.primary
        text: Theme.primary
        brightText: "white"
        placeholderText: Theme.placeholder
        highlight: Theme.lime
        highlightedText: Theme.ink
        toolTipBase: Theme.raised
        toolTipText: Theme.primary
        light: Qt.lighter(Theme.ink, 2.6)
        midlight: Qt.lighter(Theme.ink, 2.2)
        mid: Qt.lighter(Theme.ink, 1.6)
        dark: Qt.darker(Theme.ink, 1.4)
        shadow: "black"
        link: Theme.lime
        disabled.windowText: Theme.placeholder
        disabled.buttonText: Theme.placeholder
        disabled.text: Theme.placeholder
    }

    menuBar: DeskMenuBar {
        objectName: "menuBar"
        onHideRequested: root.hideRequested()
        onQuitRequested: root.quitRequested()
        // Edit commands go to whichever text control has the focus.
        onEditRequested: command => {
            const target = root.activeFocusItem
            if (target && typeof target[command] === "function")
                target[command]()
        }
    }

    Desk {
        objectName: "desk"
        anchors.fill: parent
        coach: root.coach
    }
}
