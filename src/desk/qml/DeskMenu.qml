import QtQuick
import QtQuick.Controls
import Murmurline.Desk

// A menu of the menu bar, drawn on the Desk's raised pop-up fill.
Menu {
    id: root

    padding: Theme.popupPadding
    font: Theme.body
    // The widest entry sets the menu's width, so that no title runs into its shortcut.
    width: {
        let widest = Theme.menuWidth
        for (let index = 0; index < count; ++index) {
            const entry = itemAt(index)
            if (entry)
                widest = Math.max(widest, entry.implicitWidth)
        }
        return widest + leftPadding + rightPadding
    }

    background: Rectangle {
        implicitWidth: Theme.menuWidth
        radius: Theme.popupRadius
        color: Theme.popupFill
        border.width: 1
        border.color: Theme.popupBorder
    }
}
