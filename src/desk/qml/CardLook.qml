import QtQuick

// How one kind of card looks: its tag, its text's fonts and its fill.
QtObject {
    required property string title
    required property string symbol
    required property color colour
    required property font font
    // The font of a long text.
    required property font compact
    required property color fill
}
