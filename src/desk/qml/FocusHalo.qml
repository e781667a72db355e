import QtQuick
import Murmurline.Desk

// The focus ring of a control filled with an accent colour: a ring in that colour around it,
// apart by a gap of the window's ink. A light ring on lime would hardly show.
Rectangle {
    id: root

    required property bool shown

    // The accent-filled shape the ring goes around: the one it stands in.
    readonly property Rectangle around: parent as Rectangle

    readonly property real reach: Theme.focusGap + Theme.focusWidth

    objectName: "focusHalo"
    x: -reach
    y: -reach
    width: around.width + 2 * reach
    height: around.height + 2 * reach
    radius: around.radius + reach
    color: "transparent"
    visible: shown
    border.width: Theme.focusWidth
    border.color: around.color
}
