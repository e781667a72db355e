import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murmurline.Desk

// Meeting audio: pick the application to listen to, confirm consent, then start.
ColumnLayout {
    id: root

    required property Coach coach

    spacing: Theme.columnSpacing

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
        ComboBox {
            id: picker
            objectName: "appPicker"
            Layout.fillWidth: true
            model: root.coach.apps
            textRole: "name"
            valueRole: "pid"
            // The entry whose process id is selected; none shows when nothing matches. Reading
            // count re-evaluates this once a new list of apps has been taken in.
            currentIndex: count >= 0 ? indexOfValue(root.coach.selected) : -1
            onActivated: root.coach.selected = currentValue
            Accessible.role: Accessible.ComboBox
            Accessible.name: "App"
            Accessible.description: displayText
        }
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
        objectName: "consentBox"
        Layout.fillWidth: true
        checked: root.coach.consent
        onToggled: root.coach.consent = checked
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.rowSpacing

        Button {
            objectName: "cancelButton"
            text: "Cancel"
            onClicked: root.coach.stop()
            Accessible.role: Accessible.Button
            Accessible.name: text
        }
        Item {
            Layout.fillWidth: true
        }
        Button {
            id: start
            objectName: "startButton"
            text: "Start listening"
            enabled: root.coach.consent && root.coach.selected !== 0
            onClicked: SessionTasks.begin(root.coach)
            Accessible.role: Accessible.Button
            Accessible.name: text
            contentItem: Text {
                text: start.text
                font: Theme.headline
                color: Theme.ink
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                implicitWidth: 120
                implicitHeight: 32
                radius: Theme.controlRadius
                color: start.down ? Qt.darker(Theme.lime, 1.15) : Theme.lime
                opacity: start.enabled ? 1 : Theme.disabledOpacity
                border.width: start.visualFocus ? 2 : 0
                border.color: Theme.primary
            }
        }
    }
}
