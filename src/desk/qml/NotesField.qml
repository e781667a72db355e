import QtQuick
import QtQuick.Controls
import Murmurline.Desk

// The project notes: a borderless field that shows 2 to 4 lines, then scrolls.
Rectangle {
    id: root

    required property string text

    // Every edit, with the field's new text.
    signal textEdited(string value)

    // The text area itself, for the keyboard focus.
    readonly property Item field: area
    readonly property real lineHeight: metrics.lineSpacing
    readonly property real fieldHeight: Math.min(Math.max(area.contentHeight, 2 * lineHeight),
                                                 4 * lineHeight)

    implicitHeight: fieldHeight + 2 * Theme.notesPadding
    radius: Theme.notesRadius
    color: Theme.notesFill
    border.width: area.activeFocus ? 1 : 0
    border.color: Theme.focusRing

    FontMetrics {
        id: metrics
        font: Theme.body
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        anchors.margins: Theme.notesPadding
        contentWidth: availableWidth
        clip: true

        TextArea {
            id: area
            objectName: "notesArea"
            text: root.text
            onTextChanged: if (text !== root.text) root.textEdited(text)
            placeholderText: "Client, goals and constraints (optional)"
            placeholderTextColor: Theme.placeholder
            color: Theme.primary
            font: Theme.body
            wrapMode: TextArea.Wrap
            selectByMouse: true
            persistentSelection: true
            selectionColor: Theme.selection
            selectedTextColor: Theme.primary
            padding: 0
            background: null
            // Tab moves on to the next control, as in the other fields, instead of typing a tab.
            Keys.onTabPressed: event => nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
            Keys.onBacktabPressed: event => nextItemInFocusChain(false)
                                            .forceActiveFocus(Qt.BacktabFocusReason)
            Accessible.role: Accessible.EditableText
            Accessible.name: "Project notes"
            Accessible.description: placeholderText
        }
    }
}
