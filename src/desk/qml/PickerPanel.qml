import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murmurline.Desk

// Meeting audio: pick the application to listen to, confirm consent, then start.
ColumnLayout {
    id: root

    required property Coach coach

    // Only applications with a playback stream open can be listed, often none before a call.
    readonly property bool empty: coach.apps.count === 0

    spacing: Theme.columnSpacing

    // The width the column gives the panel: the buttons' row may not widen the panel beyond it.
    property real room: width

    // Where the keyboard goes on when the panel opens: the App list, or List again without one.
    readonly property Item firstControl: picker.enabled ? picker : listAgain

    // What stands in the way of starting, said where the user can mend it.
    property string missing: ""
    Connections {
        target: root.coach
        function onConsentChanged() { if (root.coach.consent) root.missing = "" }
        function onSelectedChanged() { if (root.coach.selected !== 0) root.missing = "" }
        function onChoosingChanged() { root.missing = "" }
    }

    // Starts listening, as Start listening does; without an application or consent, points at
    // the control that is missing and says what it needs.
    function start() {
        if (coach.selected === 0) {
            missing = "Choose the app to listen to first."
            picker.forceActiveFocus(Qt.TabFocusReason)
        } else if (!coach.consent) {
            missing = "Tick the box first: everyone on the call must agree."
            consent.forceActiveFocus(Qt.TabFocusReason)
        } else {
            CoachSteps.begin(coach)
        }
    }

    // Escape cancels, as the Cancel button does; an open App list takes it first and closes.
    Shortcut {
        sequence: "Esc"
        enabled: root.visible
        onActivated: root.coach.stop()
    }

    SectionTag {
        title: "MEETING AUDIO"
        symbol: "headphones"
        colour: Theme.lime
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.rowSpacing

        Label {
            text: "App"
            color: Theme.primary
            font: Theme.body
        }
        AppPicker {
            id: picker
            objectName: "appPicker"
            Layout.fillWidth: true
            coach: root.coach
        }
    }

    SelectableText {
        objectName: "emptyHint"
        Layout.fillWidth: true
        visible: root.empty
        text: "No application is playing sound right now, so there is nothing to listen to. "
              + "Start the call, or play a test sound in the meeting app, then list again."
    }

    SelectableText {
        objectName: "captureWarning"
        Layout.fillWidth: true
        color: Theme.secondary
        text: "Captures all sound from this app, including other tabs. Close unrelated audio. "
              + "No microphone or audio files. Share only your presentation window, as "
              + "full-screen sharing can reveal Murmurline."
    }

    ConsentBox {
        id: consent
        objectName: "consentBox"
        Layout.fillWidth: true
        checked: root.coach.consent
        onToggled: root.coach.consent = checked
    }

    SelectableText {
        objectName: "startHint"
        Layout.fillWidth: true
        visible: root.missing !== ""
        text: root.missing
        color: Theme.orange
        Accessible.role: Accessible.AlertMessage
    }

    // The three buttons in one row, or, in a window too narrow for that, Start listening on a
    // row of its own below the other two.
    GridLayout {
        id: buttons

        readonly property bool narrow: root.room < cancel.implicitWidth + listAgain.implicitWidth
                                                   + start.implicitWidth + 3 * columnSpacing

        Layout.fillWidth: true
        columns: narrow ? 2 : 4
        columnSpacing: Theme.rowSpacing
        rowSpacing: Theme.rowSpacing

        TextButton {
            id: cancel
            objectName: "cancelButton"
            text: "Cancel"
            onClicked: root.coach.stop()
        }
        // Lists the applications afresh without closing the panel.
        TextButton {
            id: listAgain
            objectName: "listAgainButton"
            text: root.coach.loading ? "Listing…" : "List again"
            enabled: !root.coach.loading
            onClicked: CoachSteps.choose(root.coach)
        }
        Item {
            Layout.fillWidth: true
            visible: !buttons.narrow
        }
        TextButton {
            id: start
            objectName: "startButton"
            Layout.columnSpan: buttons.narrow ? 2 : 1
            Layout.fillWidth: buttons.narrow
            prominent: true
            text: "Start listening"
            enabled: root.coach.consent && root.coach.selected !== 0
            onClicked: CoachSteps.begin(root.coach)
        }
    }
}
