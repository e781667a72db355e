import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murmurline.Desk

// One card of the triple: its tag and its text, selectable and copyable. A card taller than
// the whole visible column shows the first lines that fit and the rest on demand; a new text
// that replaces another flashes the card for a moment.
Rectangle {
    id: root

    // Which card it is (CardKind.Say, CardKind.AskNext or CardKind.Check), and so its tag,
    // colours and fonts.
    required property int kind
    readonly property CardLook look: Theme.look(kind)
    property string text: ""
    // The most height its text may take, cut to whole lines; no limit by default.
    property real textRoom: Infinity
    // Shows all of its text, whatever the room.
    property bool expanded: false

    // What the card takes besides its text, and what its whole text would take.
    readonly property real chrome: 2 * Theme.cardPadding + head.implicitHeight + Theme.cardSpacing
    readonly property real fullTextHeight: body.implicitHeight
    readonly property real lineHeight: body.lineCount > 0 ? body.implicitHeight / body.lineCount
                                                          : 0
    readonly property bool cut: !expanded && lineHeight > 0 && textRoom < fullTextHeight - 0.5
    readonly property int shownLines: cut ? Math.max(Theme.cardLeastLines,
                                                     Math.floor(textRoom / lineHeight))
                                          : body.lineCount
    readonly property bool flashing: flash.running

    // The text shown before this one, to tell a replacement from a first show.
    property string previous: ""
    onTextChanged: {
        if (previous !== "" && text !== "" && text !== previous)
            flash.restart()
        previous = text
        expanded = false
    }

    implicitHeight: chrome + (cut ? shownLines * lineHeight : fullTextHeight)
    radius: Theme.cardRadius
    color: look.fill
    Accessible.role: Accessible.Grouping
    Accessible.name: look.title
    Accessible.description: text

    // The flash of a replaced card: its tag colour over the card, fading out.
    Rectangle {
        id: glow
        anchors.fill: parent
        radius: parent.radius
        color: root.look.colour
        opacity: 0
        NumberAnimation {
            id: flash
            target: glow
            property: "opacity"
            from: Theme.flashOpacity
            to: 0
            duration: Theme.flashDuration
            easing.type: Easing.OutCubic
        }
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: Theme.cardPadding
        spacing: Theme.cardSpacing

        SectionTag {
            id: head
            title: root.look.title
            symbol: root.look.symbol
            colour: root.look.colour
        }
        Item {
            Layout.fillWidth: true
            implicitHeight: root.cut ? root.shownLines * root.lineHeight : root.fullTextHeight
            clip: root.cut

            SelectableText {
                id: body
                objectName: "cardText"
                width: parent.width
                text: root.text
                font: root.text.length > Theme.longCard ? root.look.compact : root.look.font
                lineSpacing: Theme.cardLineSpacing
            }
            // The last line shown fades out, so that the cut reads as more to come.
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: root.lineHeight
                visible: root.cut
                gradient: Gradient {
                    GradientStop {
                        position: 0
                        color: "transparent"
                    }
                    GradientStop {
                        position: 1
                        color: Qt.tint(Theme.ink, root.look.fill)
                    }
                }
            }
        }
    }

    // Beside the tag, out of the layout, so that showing it moves nothing.
    AbstractButton {
        id: more
        objectName: "moreButton"
        anchors.right: parent.right
        anchors.rightMargin: Theme.cardPadding - padding
        y: Theme.cardPadding + (head.height - height) / 2
        visible: root.cut || root.expanded
        text: root.expanded ? "Less" : "More"
        padding: 2
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus
        onClicked: root.expanded = !root.expanded
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        Accessible.role: Accessible.Button
        Accessible.name: root.expanded ? "Show less of " + root.look.title
                                       : "Show all of " + root.look.title
        contentItem: Text {
            text: more.text
            font: Theme.tag
            color: more.hovered ? Theme.primary : root.look.colour
            textFormat: Text.PlainText
        }
        background: Rectangle {
            radius: Theme.glyphRadius
            color: "transparent"
            border.width: more.visualFocus ? Theme.focusWidth : 0
            border.color: Theme.focusRing
        }
    }
}
