import QtQuick
import Murmurline.Desk

// A section's label: its symbol followed by its title, both in the section's colour.
Row {
    id: root

    required property string title
    required property string symbol
    required property color colour
    // The width the title may take with its symbol; 0 for as much as it needs.
    property real room: 0

    spacing: Theme.tagSpacing
    Accessible.role: Accessible.Heading
    Accessible.name: title

    Glyph {
        id: glyph
        symbol: root.symbol
        colour: root.colour
        size: Theme.tagSymbolSize
        anchors.verticalCenter: parent.verticalCenter
    }
    // Selectable like all text of the main column.
    SelectableText {
        text: root.room > 0 ? TextRules.elided(root.title, font,
                                               root.room - glyph.width - root.spacing)
                            : root.title
        color: root.colour
        font: Theme.tag
        wrapMode: TextEdit.NoWrap
        anchors.verticalCenter: parent.verticalCenter
        Accessible.ignored: true
    }
}
