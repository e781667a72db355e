import QtQuick
import QtQuick.Layouts
import Murmurline.Desk

// Shown for a few seconds after Clear: what went, and the button that brings it back.
Rectangle {
    id: root

    // How long the offer stands, in milliseconds.
    property int timeout: Theme.undoTimeout
    // The Undo button, for the keyboard focus.
    readonly property Item button: undo

    signal undoRequested()
    // The time is up: what was cleared goes for good.
    signal expired()

    implicitHeight: row.implicitHeight + 2 * Theme.undoPadding
    radius: Theme.entryRadius
    color: Theme.entryFill
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message.text

    // Runs again each time the bar shows.
    Timer {
        running: root.visible
        interval: root.timeout
        onTriggered: root.expired()
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: Theme.undoPadding
        anchors.leftMargin: Theme.entryPadding + 2
        spacing: Theme.rowSpacing

        Text {
            id: message
            Layout.fillWidth: true
            text: "Transcript, cards and notes cleared."
            font: Theme.body
            color: Theme.secondary
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        TextButton {
            id: undo
            objectName: "undoButton"
            text: "Undo"
            onClicked: root.undoRequested()
        }
    }
}
