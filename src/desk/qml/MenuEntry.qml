import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murmurline.Desk

// A menu item that shows its action's shortcut beside its title, as desktop menus do.
MenuItem {
    id: root

    // The shortcut as written on its action, e.g. "Ctrl+H".
    readonly property string shortcutText: action && action.shortcut ? String(action.shortcut)
                                                                     : ""

    // As wide as its title and shortcut need, at least the menu's usual width.
    // Rounded up: the layout rounds widths down, which would cut the title's last pixel.
    implicitWidth: Math.max(Theme.menuWidth,
                            Math.ceil(implicitContentWidth) + 1 + leftPadding + rightPadding)
    implicitHeight: Theme.menuItemHeight
    leftPadding: Theme.menuItemPadding
    rightPadding: Theme.menuItemPadding
    font: Theme.body
    hoverEnabled: true
    Accessible.role: Accessible.MenuItem
    Accessible.name: text
    Accessible.description: shortcutText

    contentItem: RowLayout {
        spacing: Theme.rowSpacing
        Text {
            objectName: "title"
            Layout.fillWidth: true
            text: root.text
            font: root.font
            color: root.enabled ? Theme.primary : Theme.placeholder
            textFormat: Text.PlainText
            verticalAlignment: Text.AlignVCenter
        }
        Text {
            objectName: "shortcut"
            text: root.shortcutText
            font: root.font
            color: Theme.secondary
            textFormat: Text.PlainText
            verticalAlignment: Text.AlignVCenter
        }
    }
    background: Rectangle {
        radius: Theme.glyphRadius
        color: root.down ? Theme.controlPressed
               : root.highlighted || root.hovered ? Theme.popupHighlight : "transparent"
    }
}
