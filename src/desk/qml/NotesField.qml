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

    // Whether the field had to leave part of the text out; until it is emptied.
    property bool cut: false

    // The field holds at most the notes' first characters, each of a bounded weight, as the
    // question field does.
    function fit() {
        const kept = TextRules.notes(area.text)
        if (kept === area.text)
            return
        // Through the binding: a text set anew also empties the control's undo history, which
        // would otherwise keep the whole paste.
        if (kept === root.text)
            root.textEdited("")
        root.textEdited(kept)
        cut = true
    }

    Timer {
        id: fitting
        interval: 0
        onTriggered: root.fit()
    }

    implicitHeight: fieldHeight + 2 * Theme.notesPadding
                    + (notice.visible ? notice.implicitHeight + Theme.notesPadding : 0)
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
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: Theme.notesPadding
        height: root.fieldHeight
        contentWidth: availableWidth
        clip: true

        TextArea {
            id: area
            objectName: "notesArea"
            text: root.text
            onTextChanged: {
                if (TextRules.notes(text) !== text) {
                    fitting.restart()
                    return
                }
                if (text === "")
                    root.cut = false
                if (text !== root.text)
                    root.textEdited(text)
            }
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
    Text {
        id: notice
        objectName: "notesNotice"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.notesPadding
        visible: root.cut
        text: "Some of the pasted text was left out: the notes keep their first "
              + Number(TextRules.notesLimit).toLocaleString(Qt.locale("en_US"), "f", 0)
              + " characters."
        color: Theme.secondary
        font: Theme.caption
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
