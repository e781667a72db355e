import QtQuick
import QtQuick.Layouts
import Murmurline.Desk

// One card of the triple: its tag and its text in full, selectable and copyable.
Rectangle {
    id: root

    // 0 SAY, 1 ASK NEXT, 2 CHECK.
    required property int position
    required property string text

    readonly property var style: Theme.cards[position]

    implicitHeight: content.implicitHeight + 2 * Theme.cardPadding
    radius: Theme.cardRadius
    color: style.fill
    Accessible.role: Accessible.Grouping
    Accessible.name: style.title
    Accessible.description: text

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: Theme.cardPadding
        spacing: Theme.cardSpacing

        SectionTag {
            title: root.style.title
            symbol: root.style.symbol
            colour: root.style.colour
        }
        SelectableText {
            objectName: "cardText"
            Layout.fillWidth: true
            text: root.text
            font: root.style.font
            lineSpacing: Theme.cardLineSpacing
        }
    }
}
