import QtQuick
import QtQuick.Controls

// A borderless button whose whole label is a symbol; its tooltip names it for everyone.
AbstractButton {
    id: root

    required property string symbol
    property color colour: Theme.primary
    property int size: Theme.symbolSize
    property string tip: ""
    property string label: tip

    implicitWidth: size + 8
    implicitHeight: size + 8
    padding: 4
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    opacity: down ? Theme.pressedOpacity : 1
    Accessible.role: Accessible.Button
    Accessible.name: label
    // Return and Enter press the button, as Space does.
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    ToolTip.visible: tip !== "" && hovered
    ToolTip.delay: 600
    ToolTip.text: tip

    contentItem: Glyph {
        symbol: root.symbol
        colour: root.colour
        size: root.size
    }
    background: Rectangle {
        radius: Theme.glyphRadius
        color: root.hovered ? Theme.hoverFill : "transparent"
        border.width: root.visualFocus ? Theme.focusWidth : 0
        border.color: Theme.focusRing
    }
}
