import QtQuick
import QtQuick.Layouts
import Murmurline.Desk

// Where the words came from, their newest part, the three cards, and Clear / Next example.
ColumnLayout {
    id: root

    required property Coach coach

    signal clearRequested()
    signal nextRequested()

    spacing: Theme.columnSpacing

    // The height of the column's visible area this view may fill: the three cards share what is
    // left of it, so that all of them show during a call without scrolling.
    property real room: Infinity

    readonly property bool showing: !coach.cards.empty
    // The cards on show, in their order.
    readonly property var cards: {
        const shown = []
        for (let i = 0; i < cardList.count; ++i)
            shown.push(cardList.itemAt(i) as CoachCard)
        return shown.filter(card => card !== null)
    }
    readonly property real chrome: cards.reduce((sum, card) => sum + card.chrome, 0)
    readonly property real needed: cards.reduce((sum, card) => sum + card.fullTextHeight, 0)
    // The transcript line at its most lines, and what is left of the room for the card texts
    // around it; when the cards do not fit, the line gives up half of its lines to them.
    readonly property real lineRoom: Theme.transcriptLines * lineMetrics.lineSpacing
    readonly property real fixed: tag.height + (actions.visible ? actions.implicitHeight : 0)
                                  + spacing * (actions.visible ? 5 : 4) + chrome
    readonly property bool tight: needed > room - fixed - lineRoom
    readonly property real textRoom: room - fixed - line.height
    // Each card's text room: an equal share of what is left, where the smaller ones leave what
    // they do not need to the others.
    readonly property var rooms: {
        const count = cards.length
        if (!tight || count === 0)
            return cards.map(() => Infinity)
        const need = cards.map(card => card.fullTextHeight)
        const order = need.map((_, i) => i).sort((a, b) => need[a] - need[b])
        const shares = need.map(() => 0)
        let left = Math.max(0, textRoom)
        let rest = count
        for (const i of order) {
            const share = left / rest
            shares[i] = need[i] <= share ? Infinity : share
            left -= Math.min(need[i], share)
            rest -= 1
        }
        return shares
    }

    FontMetrics {
        id: lineMetrics
        font: line.font
    }

    // Where the keyboard goes on when the control it was on has gone: on to the next example.
    readonly property Item firstControl: next.visible ? next : null

    Row {
        id: tag
        spacing: Theme.labelSpacing
        SectionTag {
            objectName: "sourceTag"
            title: TextRules.upper(root.coach.source)
            // The source may be an application's name of any length: it keeps to one line.
            room: root.width - (meter.visible ? meter.width + tag.spacing : 0)
            symbol: "waveform"
            colour: Theme.gray
        }
        LevelMeter {
            id: meter
            objectName: "levelMeter"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.coach.live
            level: root.coach.level
        }
    }

    SelectableText {
        id: line
        objectName: "transcriptLine"
        Layout.fillWidth: true
        color: Theme.secondary
        // The newest words always show: at most 190 characters and 4 lines, cut at the start.
        text: TextRules.tail(TextRules.last(root.coach.words, Theme.transcriptCharacters), font,
                             width, root.tight ? Theme.transcriptLines / 2 : Theme.transcriptLines)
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
            card.textRoom = Qt.binding(() => root.rooms[index] ?? Infinity)
        }
        delegate: CoachCard {
            required property int modelData
            required property int index
            objectName: "card" + index
            Layout.fillWidth: true
            kind: modelData
        }
    }

    RowLayout {
        id: actions
        objectName: "transcriptActions"
        Layout.fillWidth: true
        visible: !root.coach.live
        spacing: Theme.rowSpacing

        TextButton {
            objectName: "clearButton"
            text: "Clear"
            onClicked: root.clearRequested()
        }
        Item {
            Layout.fillWidth: true
        }
        TextButton {
            id: next
            objectName: "nextButton"
            text: "Next example"
            onClicked: root.nextRequested()
        }
    }
}
