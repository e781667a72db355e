import QtQuick
import QtQuick.Layouts
import Murmurline.Desk

// Before any words: what to do next and, while not listening, the notes and practice chips.
ColumnLayout {
    id: root

    required property Coach coach

    signal practiceRequested(int position)

    spacing: Theme.columnSpacing

    // Where the keyboard goes when it has nowhere else: the notes, while they show.
    readonly property Item firstControl: notes.visible ? notes.field : null

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.rowSpacing
        SelectableText {
            objectName: "emptyTitle"
            Layout.fillWidth: true
            font: Theme.heading
            // The application's name may be of any length: it takes a second line where it
            // needs one, and only beyond that is it cut.
            text: root.coach.live
                  ? TextRules.clipped("Listening to " + root.coach.source, font,
                                      root.width - meter.width - Theme.rowSpacing, 2)
                  : "Ready for the brief?"
        }
        LevelMeter {
            id: meter
            objectName: "titleMeter"
            Layout.alignment: Qt.AlignVCenter
            visible: root.coach.live
            level: root.coach.level
        }
    }

    SelectableText {
        objectName: "emptyExplanation"
        Layout.fillWidth: true
        color: Theme.secondary
        lineSpacing: Theme.explanationLineSpacing
        text: root.coach.live
              ? "Speak on the other end of the call to test the feed. Your microphone is off "
                + "in Murmurline."
              : "Choose a meeting app or try a client question below. Your audio and prompts "
                + "stay on this computer."
    }

    SectionTag {
        objectName: "notesTag"
        visible: !root.coach.live
        title: "PROJECT NOTES"
        symbol: "square.and.pencil"
        colour: Theme.lime
    }

    NotesField {
        id: notes
        objectName: "notesField"
        Layout.fillWidth: true
        visible: !root.coach.live
        text: root.coach.brief
        onTextEdited: value => root.coach.brief = value
    }

    PracticeChips {
        objectName: "practiceChips"
        Layout.fillWidth: true
        visible: !root.coach.live
        onChosen: position => root.practiceRequested(position)
    }
}
