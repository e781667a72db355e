import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import QtQuick.Window
import Murmurline.Desk

// The window's whole content: header, main column and control area, drawn from the session.
Rectangle {
    id: root

    required property Coach coach
    // The model settings, where the window has them.
    property ModelSettings settings: null
    // The client question being typed in the entry row.
    property string entry: ""
    // Whether the window stays above other windows.
    property bool pinned: true
    // The footer asked for the model settings.
    signal settingsRequested()
    // The speech model offer was taken: its download shows in the settings' speech section.
    signal speechRequested()

    color: Theme.ink

    // Runs practice question i.
    function practice(i) {
        Practice.run(root.coach, i)
    }

    function nextExample() {
        Practice.next(root.coach)
    }

    // The typed question Clear took, kept with the session's own until the offer to undo ends.
    property string clearedEntry: ""

    function clear() {
        const typed = entry
        root.coach.clear()
        entry = ""
        clearedEntry = typed
    }

    function undoClear() {
        const typed = clearedEntry
        if (root.coach.undoClear())
            entry = typed
    }

    // Coaches the typed question as typed; a blank one is ignored and stays in the field.
    function send() {
        if (TextRules.blank(entry))
            return
        Practice.ask(root.coach, entry)
        entry = ""
    }

    // Whether the keyboard brought the focus last, so that a control it moves on to shows its
    // ring too.
    property bool keyboard: false

    // Where the focus rests when its control has gone (a chip once pressed, the main button
    // when the panel opens) or at the start: the control a user goes on with.
    function settle() {
        const window = root.Window.window
        if (!window)
            return
        const focused = window.activeFocusItem
        // The scrolling column takes the focus that its content drops, but nothing can be done
        // with it there.
        const usable = focused && focused !== window.contentItem && focused.visible
                       && focused.enabled && (focused as T.ScrollView) === null
        if (usable)
            return
        const target = (undoBar.visible ? undoBar.button
                        : actions.visible ? actions.firstControl : column.firstControl
                        ?? (mainAction.visible && mainAction.enabled ? mainAction : null)) as Item
        if (target)
            target.forceActiveFocus(keyboard ? Qt.TabFocusReason : Qt.OtherFocusReason)
    }

    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() {
            const focused = root.Window.window.activeFocusItem
            const control = focused as T.Control
            const reason = control ? control.focusReason : undefined
            if (reason === Qt.MouseFocusReason)
                root.keyboard = false
            else if (reason === Qt.TabFocusReason || reason === Qt.BacktabFocusReason)
                root.keyboard = true
            settling.restart()
        }
    }
    Connections {
        target: root.coach
        function onChoosingChanged() { settling.restart() }
        function onLiveChanged() { settling.restart() }
        function onLoadingChanged() { settling.restart() }
        function onWordsChanged() { settling.restart() }
        function onUndoableChanged() {
            if (!root.coach.undoable)
                root.clearedEntry = ""
            settling.restart()
        }
        // Once the notes are written again, the old ones are not to come back over them.
        function onBriefChanged() {
            if (root.coach.brief !== "")
                root.coach.forgetCleared()
        }
    }
    Component.onCompleted: settling.restart()
    // Settles once the change that moved the focus has run its course.
    Timer {
        id: settling
        interval: 0
        onTriggered: root.settle()
    }

    // Starts listening from the open panel, or points at what is missing.
    function startListening() {
        column.startListening()
    }

    function pin() {
        pinned = !pinned
        WindowActions.keepOnTop(root.Window.window, pinned)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.windowPadding
        spacing: Theme.windowSpacing

        DeskHeader {
            id: header
            Layout.fillWidth: true
            coach: root.coach
            buttonsWidth: headerButtons.width
        }

        Rectangle {
            objectName: "divider"
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.divider
        }

        SpeechOffer {
            objectName: "speechOffer"
            Layout.fillWidth: true
            models: root.settings?.speech ?? null
            visible: (models?.offering ?? false) && !root.coach.choosing && !root.coach.live
            onTaken: root.speechRequested()
        }

        MainColumn {
            id: column
            objectName: "mainColumn"
            Layout.fillWidth: true
            Layout.fillHeight: true
            coach: root.coach
            onPracticeRequested: i => root.practice(i)
        }

        // Below the column rather than at the end of its content, so that they are never
        // scrolled under the controls below.
        TranscriptActions {
            id: actions
            objectName: "transcriptActions"
            Layout.fillWidth: true
            visible: !root.coach.choosing && !root.coach.live && root.coach.words !== ""
            onClearRequested: root.clear()
            onNextRequested: root.nextExample()
        }

        UndoBar {
            id: undoBar
            objectName: "undoBar"
            Layout.fillWidth: true
            visible: root.coach.undoable && !root.coach.choosing
            onUndoRequested: root.undoClear()
            onExpired: root.coach.forgetCleared()
        }

        EntryRow {
            objectName: "entryRow"
            Layout.fillWidth: true
            visible: !root.coach.choosing && !root.coach.live && !root.coach.loading
            text: root.entry
            onTextEdited: value => {
                root.entry = value
                root.coach.forgetCleared()
            }
            onSubmitted: root.send()
        }

        // Drawn at the end of the header, but placed here, without height or spacing of its own,
        // so that Tab reaches them before the main button.
        Item {
            id: holder
            Layout.fillWidth: true
            Layout.topMargin: -Theme.windowSpacing
            implicitHeight: 0

            Row {
                id: headerButtons
                x: holder.width - width
                y: header.y - holder.y + (header.height - height) / 2
                spacing: Theme.rowSpacing

                GlyphButton {
                    objectName: "pinButton"
                    symbol: root.pinned ? "pin.fill" : "pin"
                    tip: "Keep on top"
                    onClicked: root.pin()
                }
                GlyphButton {
                    objectName: "hideButton"
                    symbol: "eye.slash"
                    tip: "Hide window. Audio continues while live. Ctrl+H"
                    onClicked: WindowActions.minimise(root.Window.window)
                }
            }
        }

        MainActionButton {
            id: mainAction
            objectName: "mainAction"
            Layout.fillWidth: true
            visible: !root.coach.choosing
            coach: root.coach
        }

        StatusFooter {
            objectName: "statusFooter"
            Layout.fillWidth: true
            visible: !root.coach.choosing
            coach: root.coach
            settings: root.settings
            onSettingsRequested: root.settingsRequested()
        }
    }
}
