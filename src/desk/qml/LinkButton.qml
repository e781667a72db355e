import QtQuick
import QtQuick.Controls
import Murmurline.Desk

// A small text button drawn as a link in a section's colour, for what a section offers besides
// its content.
AbstractButton {
    id: root

    property color colour: Theme.lime
    // What a screen reader says; the text by default.
    property string spoken: text

    padding: 2
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    Accessible.role: Accessible.Button
    Accessible.name: spoken
    font: Theme.tag
    contentItem: Text {
        text: root.text
        font: root.font
        color: root.hovered ? Theme.primary : root.colour
        textFormat: Text.PlainText
    }
    background: Rectangle {
        radius: Theme.glyphRadius
        color: "transparent"
        border.width: root.visualFocus ? Theme.focusWidth : 0
        border.color: Theme.focusRing
    }
}
