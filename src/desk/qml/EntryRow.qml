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

    implicitHeight: row.implicitHeight + 2 * Theme.entryPadding
    radius: Theme.entryRadius
    color: Theme.entryFill
    border.width: field.activeFocus ? 1 : 0
    border.color: Theme.focusRing

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: Theme.entryPadding
        spacing: Theme.rowSpacing

        TextField {
            id: field
            objectName: "entryField"
            Layout.fillWidth: true
            text: root.text
            onTextChanged: if (text !== root.text) root.textEdited(text)
            onAccepted: root.submitted()
            // The default limit of 32,767 characters would keep only the start of a long paste,
            // while the guide and the model read the end of a question: accept it whole.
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
}
