import QtQuick
import QtQuick.Layouts
import Murmurline.Desk

// Clear and Next example, below the transcript while not listening.
RowLayout {
    id: root

    signal clearRequested()
    signal nextRequested()

    // Where the keyboard goes on when the control it was on has gone: on to the next example.
    readonly property Item firstControl: next

    spacing: Theme.rowSpacing

    TextButton {
        objectName: "clearButton"
        text: "Clear"
        onClicked: root.clearRequested()
    }
    Item {
        Layout.fillWidth: true
    }
    TextButton {
        id: next
        objectName: "nextButton"
        text: "Next example"
        onClicked: root.nextRequested()
    }
}
