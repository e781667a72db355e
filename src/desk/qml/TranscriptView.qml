import QtQuick
import QtQuick.Layouts
import Murmurline.Desk

// Where the words came from, their newest part, and the three cards.
ColumnLayout {
    id: root

    required property Coach coach

    spacing: Theme.columnSpacing

    // The height of the column's visible area this view may fill. Cards show whole and the
    // column scrolls; the transcript line gives up its lines first, and only a card that alone
    // is taller than the whole area is cut, with the rest on demand.
    property real room: Infinity
    // Shows the whole session's transcript rather than its newest words.
    property bool expanded: false

    readonly property bool showing: !coach.cards.empty
    // A new session starts with its newest words.
    Connections {
        target: root.coach
        function onSourceChanged() { root.expanded = false }
    }
    // The cards on show, in their order.
    readonly property var cards: {
        const shown = []
        for (let i = 0; i < cardList.count; ++i)
            shown.push(cardList.itemAt(i) as CoachCard)
        return shown.filter(card => card !== null)
    }
    // What the cards take in all when none is cut.
    readonly property real cardsHeight: cards.reduce(
        (sum, card) => sum + spacing + card.chrome + card.fullTextHeight, 0)
    readonly property bool tight: tag.height + spacing + Theme.transcriptLines
                                  * lineMetrics.lineSpacing + cardsHeight > room
    // The most one card may take before it is cut: the area below the tag and the line.
    readonly property real cardRoom: room - tag.height - line.height - 2 * spacing

    FontMetrics {
        id: lineMetrics
        font: line.font
    }

    RowLayout {
        id: tag
        Layout.fillWidth: true
        spacing: Theme.labelSpacing
        SectionTag {
            objectName: "sourceTag"
            title: TextRules.upper(root.coach.source)
            // The source may be an application's name of any length: it keeps to one line and
            // takes what the other members of the row leave.
            room: tag.width - (meter.visible ? meter.width + tag.spacing : 0)
                  - (whole.visible ? whole.implicitWidth + tag.spacing : 0)
                  - copy.implicitWidth - tag.spacing
            symbol: "waveform"
            colour: Theme.gray
        }
        LevelMeter {
            id: meter
            objectName: "levelMeter"
            visible: root.coach.live
            level: root.coach.level
        }
        Item {
            Layout.fillWidth: true
        }
        LinkButton {
            id: whole
            objectName: "wholeTranscript"
            visible: root.expanded || line.text !== root.coach.transcript
            text: root.expanded ? "Newest" : "All"
            spoken: root.expanded ? "Show the newest words" : "Show the whole transcript"
            colour: Theme.gray
            onClicked: root.expanded = !root.expanded
        }
        LinkButton {
            id: copy
            objectName: "copyTranscript"
            text: "Copy"
            spoken: "Copy the whole transcript"
            colour: Theme.gray
            onClicked: Clipboard.copy(root.coach.transcript)
        }
    }

    SelectableText {
        id: line
        objectName: "transcriptLine"
        Layout.fillWidth: true
        color: Theme.secondary
        // The newest words always show: at most 190 characters and 4 lines, cut at the start of
        // a word; fewer lines when the cards need the room. Or, on demand, every word.
        text: root.expanded ? root.coach.transcript
                            : TextRules.tail(root.coach.words, font, width,
                                             root.tight ? 1 : Theme.transcriptLines,
                                             Theme.transcriptCharacters)
    }

    // One card of each kind, in the order they are shown.
    Repeater {
        id: cardList
        // Made once while cards show, so that a card that replaces another stays the same item.
        model: root.showing ? [CardKind.Say, CardKind.AskNext, CardKind.Check] : []
        // Bound here rather than in the card, which cannot name this component.
        onItemAdded: (index, item) => {
            const card = item as CoachCard
            card.text = Qt.binding(() => root.coach.cards.text(card.kind))
            card.textRoom = Qt.binding(() => root.cardRoom - card.chrome)
        }
        delegate: CoachCard {
            required property int modelData
            required property int index
            objectName: "card" + index
            Layout.fillWidth: true
            kind: modelData
        }
    }
}
