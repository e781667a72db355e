import QtQuick
import QtQuick.Controls
import Murmurline.Desk

// The one window: the menu bar above the Desk. The host sets its title, level and frame.
ApplicationWindow {
    id: root

    required property Coach coach
    // The model settings; without them (as in tests of the Desk alone) the view is not offered.
    property ModelSettings settings: null
    // Height the menu bar takes above the Desk.
    readonly property real chrome: menuBar ? menuBar.implicitHeight : 0

    visible: false
    // Set once, not bound: the host and the user size the window from here on.
    Component.onCompleted: {
        const extra = Math.round(chrome)
        width = Frame.contentWidth
        height = Frame.contentHeight + extra
        minimumWidth = Frame.minimumWidth
        minimumHeight = Frame.minimumHeight + extra
    }
    color: Theme.ink
    // The task bar shows it too, also while the window is minimised. It ends with the
    // program's name, which the platform would otherwise add a second time.
    title: coach.live ? "Listening to " + coach.source + " \u2013 Murmurline" : "Murmurline"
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

    // Edit commands go to the text control that has, or last had, the focus: choosing an item
    // of the Edit menu moves the focus into the menu first.
    property Item editTarget: null
    onActiveFocusItemChanged: {
        const item = activeFocusItem
        if (item && typeof item.selectAll === "function" && typeof item.copy === "function")
            editTarget = item
    }
    function edit(command) {
        const target = editTarget
        if (target && target.visible && typeof target[command] === "function")
            target[command]()
    }

    // Starts and stops listening from the keyboard: opens the panel, starts once it is ready,
    // stops while live.
    Action {
        id: listenAction
        text: root.coach.live ? "Stop Listening" : root.coach.choosing ? "Start Listening"
                                                                      : "Choose Meeting App\u2026"
        shortcut: "Ctrl+L"
        enabled: !root.coach.loading
        onTriggered: {
            if (root.coach.live)
                root.coach.stop()
            else if (root.coach.choosing)
                desk.startListening()
            else
                CoachSteps.choose(root.coach)
        }
    }
    Action {
        id: settingsAction
        text: "Model Settings\u2026"
        shortcut: "Ctrl+,"
        enabled: root.settings !== null
        onTriggered: (settingsPanel.item as SettingsPanel).open()
    }
    Action {
        id: helpAction
        text: "Help"
        shortcut: "F1"
        // The guide opens in the browser; when it cannot, the About box says why.
        onTriggered: {
            const problem = About.openGuide()
            if (problem !== "") {
                about.problem = problem
                about.open()
            }
        }
    }
    Action {
        id: aboutAction
        text: "About Murmurline"
        onTriggered: about.open()
    }
    Action {
        id: hideAction
        text: "Hide Murmurline"
        shortcut: "Ctrl+H"
        onTriggered: WindowActions.minimise(root)
    }
    Action {
        id: quitAction
        text: "Quit Murmurline"
        shortcut: "Ctrl+Q"
        // The host stops the session as the application quits.
        onTriggered: WindowActions.quit()
    }
    Action {
        id: cutAction
        text: "Cut"
        shortcut: "Ctrl+X"
        onTriggered: root.edit("cut")
    }
    Action {
        id: copyAction
        text: "Copy"
        shortcut: "Ctrl+C"
        onTriggered: root.edit("copy")
    }
    Action {
        id: pasteAction
        text: "Paste"
        shortcut: "Ctrl+V"
        onTriggered: root.edit("paste")
    }
    Action {
        id: selectAllAction
        text: "Select All"
        shortcut: "Ctrl+A"
        onTriggered: root.edit("selectAll")
    }

    // F10 opens the first menu, as in other desktop applications.
    Shortcut {
        sequence: "F10"
        onActivated: menus.openMenu(0)
    }

    menuBar: DeskMenuBar {
        id: menus
        objectName: "menuBar"
        listenAction: listenAction
        settingsAction: settingsAction
        helpAction: helpAction
        aboutAction: aboutAction
        hideAction: hideAction
        quitAction: quitAction
        cutAction: cutAction
        copyAction: copyAction
        pasteAction: pasteAction
        selectAllAction: selectAllAction
    }

    AboutPopup {
        id: about
        objectName: "aboutPopup"
    }

    // Under the settings panel the Desk is hidden, so that nothing behind the panel is reported
    // as showing; the panel says when a call goes on meanwhile.
    readonly property bool settingsShown: (settingsPanel.item as SettingsPanel)?.visible ?? false

    Desk {
        id: desk
        objectName: "desk"
        anchors.fill: parent
        visible: !root.settingsShown
        coach: root.coach
        settings: root.settings
        onSettingsRequested: settingsAction.trigger()
        onSpeechRequested: (settingsPanel.item as SettingsPanel).openAtSpeech()
    }

    // The panel requires its settings, so it is made with them, and again if they change.
    onSettingsChanged: settingsPanel.load()
    Loader {
        id: settingsPanel
        function load() {
            const panel = item as SettingsPanel
            if (!root.settings)
                source = ""
            else if (!panel || panel.settings !== root.settings)
                setSource(Qt.resolvedUrl("SettingsPanel.qml"), {
                              objectName: "settingsPanel",
                              parent: Overlay.overlay,
                              settings: root.settings,
                              coach: root.coach
                          })
        }
        Component.onCompleted: load()
    }
}
