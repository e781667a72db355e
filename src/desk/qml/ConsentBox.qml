import QtQuick
import QtQuick.Controls

// The consent toggle: everyone on the call agrees to local transcription and coaching.
CheckBox {
    id: root

    text: "Everyone agrees to local transcription and AI coaching."
    font: Theme.body
    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    indicator: Rectangle {
        x: root.leftPadding
        y: root.topPadding + (root.availableHeight - height) / 2
        implicitWidth: Theme.checkSize
        implicitHeight: Theme.checkSize
        radius: Theme.checkRadius
        color: root.checked ? Theme.lime : Theme.notesFill
        border.width: root.checked ? 0 : 1
        border.color: root.visualFocus ? Theme.lime : Theme.placeholder

        Text {
            anchors.centerIn: parent
            visible: root.checked
            text: "\u2713"
            color: Theme.ink
            font.pixelSize: 14
            font.bold: true
        }
    }
    contentItem: Text {
        leftPadding: root.indicator.width + root.spacing
        text: root.text
        font: root.font
        color: Theme.primary
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
    }
}
