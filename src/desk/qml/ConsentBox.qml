import QtQuick
import QtQuick.Controls
import Murmurline.Desk

// The consent toggle: everyone on the call agrees to local transcription and coaching.
CheckBox {
    id: root

    text: "Everyone agrees to local transcription and AI coaching."
    font: Theme.body
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    padding: 0
    spacing: Theme.rowSpacing + 2
    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    // Return and Enter tick or clear the box, as Space does.
    Keys.onReturnPressed: {
        toggle()
        toggled()
    }
    Keys.onEnterPressed: {
        toggle()
        toggled()
    }

    indicator: Rectangle {
        objectName: "checkIndicator"
        x: root.leftPadding
        y: root.topPadding + (root.availableHeight - height) / 2
        implicitWidth: Theme.checkSize
        implicitHeight: Theme.checkSize
        radius: Theme.checkRadius
        color: root.checked ? (root.down ? Theme.prominentPressed : Theme.lime)
               : root.down ? Theme.controlPressed
               : root.hovered ? Theme.controlHover : Theme.controlFill
        opacity: root.enabled ? 1 : Theme.disabledOpacity
        border.width: root.checked ? 0 : root.visualFocus ? Theme.focusWidth : 1
        border.color: root.visualFocus ? Theme.focusRing
                                       : root.hovered ? Theme.secondary : Theme.placeholder

        FocusHalo {
            shown: root.visualFocus && root.checked
        }

        Glyph {
            anchors.centerIn: parent
            visible: root.checked
            symbol: "checkmark"
            colour: Theme.ink
            size: Theme.checkSize - 4
        }
    }
    contentItem: Text {
        leftPadding: root.indicator.width + root.spacing
        text: root.text
        font: root.font
        color: root.enabled ? Theme.primary : Theme.placeholder
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
    }
}
