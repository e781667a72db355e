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

    // Where the keyboard goes on when the control it was on has gone: on to the next example.
    readonly property Item firstControl: next.visible ? next : null

    SectionTag {
        objectName: "sourceTag"
        title: TextRules.upper(root.coach.source)
        symbol: "waveform"
        colour: Theme.gray
    }

    SelectableText {
        id: line
        objectName: "transcriptLine"
        Layout.fillWidth: true
        color: Theme.secondary
        // The newest words always show: at most 190 characters and 4 lines, cut at the start.
        text: TextRules.tail(TextRules.last(root.coach.words, Theme.transcriptCharacters), font,
                         width, Theme.transcriptLines)
    }

    Repeater {
        model: root.coach.cards

        CoachCard {
            required property int index
            required property string modelData

            objectName: "card" + index
            Layout.fillWidth: true
            position: index
            text: modelData
        }
    }

    RowLayout {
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
