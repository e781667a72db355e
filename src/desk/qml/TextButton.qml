import QtQuick
import QtQuick.Controls
import Murmurline.Desk

// A text button in the Desk's look: the Theme's height, corner and fills; `prominent` makes it
// the lime one with ink text. The focus ring shows when the keyboard brought the focus.
AbstractButton {
    id: root

    property bool prominent: false

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Theme.controlHeight
    leftPadding: Theme.controlPadding
    rightPadding: Theme.controlPadding
    topPadding: 0
    bottomPadding: 0
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    font: prominent ? Theme.headline : Theme.button
    Accessible.role: Accessible.Button
    Accessible.name: text
    // Return and Enter press the button, as Space does.
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Text {
        text: root.text
        font: root.font
        color: root.prominent ? Theme.ink : Theme.primary
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        objectName: "buttonBackground"
        implicitHeight: Theme.controlHeight
        radius: Theme.controlRadius
        color: root.prominent
               ? (root.down ? Theme.prominentPressed
                  : root.hovered ? Theme.prominentHover : Theme.lime)
               : (root.down ? Theme.controlPressed
                  : root.hovered ? Theme.controlHover : Theme.controlFill)
        opacity: root.enabled ? 1 : Theme.disabledOpacity
        border.width: root.visualFocus && !root.prominent ? Theme.focusWidth : 0
        border.color: Theme.focusRing

        FocusHalo {
            shown: root.visualFocus && root.prominent
        }
    }
}
