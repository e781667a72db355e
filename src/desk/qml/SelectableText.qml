import QtQuick
import Murmurline.Desk

// Read-only text that wraps, never truncates, and can be selected and copied.
TextEdit {
    id: root

    // Extra points between lines.
    property real lineSpacing: 0

    readOnly: true
    selectByMouse: true
    // Kept while the Edit menu has the focus, so its commands find it.
    persistentSelection: true
    wrapMode: TextEdit.Wrap
    textFormat: TextEdit.PlainText
    color: Theme.primary
    selectionColor: Theme.selection
    selectedTextColor: Theme.primary
    font: Theme.body
    activeFocusOnPress: true
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    Accessible.readOnly: true

    function spaceLines() {
        if (lineSpacing > 0)
            TextRules.space(textDocument, lineSpacing)
    }
    onTextChanged: spaceLines()
    Component.onCompleted: spaceLines()
}
