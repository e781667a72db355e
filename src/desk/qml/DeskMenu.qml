import QtQuick
import QtQuick.Controls
import Murmurline.Desk

// A menu of the menu bar, drawn on the Desk's raised pop-up fill.
Menu {
    id: root

    padding: Theme.popupPadding
    font: Theme.body

    background: Rectangle {
        implicitWidth: Theme.menuWidth
        radius: Theme.popupRadius
        color: Theme.popupFill
        border.width: 1
        border.color: Theme.popupBorder
    }
}
