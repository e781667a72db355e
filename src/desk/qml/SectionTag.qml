import QtQuick

// A section's label: its symbol followed by its title, both in the section's colour.
Row {
    id: root

    required property string title
    required property string symbol
    required property color colour

    spacing: Theme.tagSpacing
    Accessible.role: Accessible.Heading
    Accessible.name: title

    Glyph {
        symbol: root.symbol
        colour: root.colour
        size: Theme.tagSymbolSize
        anchors.verticalCenter: parent.verticalCenter
    }
    // Selectable like all text of the main column.
    SelectableText {
        text: root.title
        color: root.colour
        font: Theme.tag
        wrapMode: TextEdit.NoWrap
        anchors.verticalCenter: parent.verticalCenter
        Accessible.ignored: true
    }
}
