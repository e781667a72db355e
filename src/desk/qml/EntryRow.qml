import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murmurline.Desk

// Type what the client said; Return or the arrow coaches it.
Rectangle {
    id: root

    required property string text

    // Every edit, with the field's new text.
    signal textEdited(string value)
    signal submitted()

    // Whether the field had to leave part of the text out; until it is emptied.
    property bool cut: false

    // The field holds at most the question's last characters, each of a bounded weight: a
    // paste of megabytes would otherwise cost the text control hundreds of MB to lay out.
    function fit() {
        const kept = TextRules.question(field.text)
        if (kept === field.text)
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

    implicitHeight: row.implicitHeight + 2 * Theme.entryPadding
                    + (notice.visible ? notice.implicitHeight + Theme.rowSpacing : 0)
    radius: Theme.entryRadius
    color: Theme.entryFill
    border.width: field.activeFocus ? 1 : 0
    border.color: Theme.focusRing

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: Theme.entryPadding
        spacing: Theme.rowSpacing

        TextField {
            id: field
            objectName: "entryField"
            Layout.fillWidth: true
            text: root.text
            onTextChanged: {
                // Cut once the change is over; a text control takes edits inside its own
                // change badly. The text too long is never passed on.
                if (TextRules.question(text) !== text) {
                    fitting.restart()
                    return
                }
                if (text === "")
                    root.cut = false
                if (text !== root.text)
                    root.textEdited(text)
            }
            onAccepted: root.submitted()
            // The default limit of 32,767 characters would keep only the start of a long paste,
            // while the guide and the model read the end of a question; fit() keeps the end.
            maximumLength: Theme.entryLimit
            placeholderText: "Type what the client said…"
            placeholderTextColor: Theme.placeholder
            color: Theme.primary
            font: Theme.body
            selectByMouse: true
            persistentSelection: true
            selectionColor: Theme.selection
            selectedTextColor: Theme.primary
            padding: 0
            background: null
            Accessible.role: Accessible.EditableText
            Accessible.name: "Client question"
            Accessible.description: placeholderText
        }
        GlyphButton {
            objectName: "sendButton"
            symbol: "arrow.up.circle.fill"
            colour: Theme.lime
            size: Theme.title2
            label: "Send"
            onClicked: root.submitted()
        }
    }
    Text {
        id: notice
        objectName: "entryNotice"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.entryPadding
        visible: root.cut
        text: "Some of the pasted text was left out: the question keeps its last "
              + Number(TextRules.questionLimit).toLocaleString(Qt.locale("en_US"), "f", 0)
              + " characters."
        color: Theme.secondary
        font: Theme.caption
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
