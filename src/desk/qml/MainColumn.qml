import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murmurline.Desk

// The scrolling main column: the error line above the picker, the empty state or the transcript.
ScrollView {
    id: root

    required property Coach coach

    signal practiceRequested(int position)
    signal clearRequested()
    signal nextRequested()

    contentWidth: availableWidth
    contentHeight: column.implicitHeight
    clip: true

    ColumnLayout {
        id: column
        width: root.availableWidth
        spacing: Theme.columnSpacing

        ErrorLine {
            objectName: "errorLine"
            Layout.fillWidth: true
            visible: root.coach.error !== ""
            text: root.coach.error
        }
        PickerPanel {
            objectName: "pickerPanel"
            Layout.fillWidth: true
            visible: root.coach.choosing
            coach: root.coach
        }
        EmptyState {
            objectName: "emptyState"
            Layout.fillWidth: true
            visible: !root.coach.choosing && root.coach.words === ""
            coach: root.coach
            onPracticeRequested: i => root.practiceRequested(i)
        }
        TranscriptView {
            objectName: "transcriptView"
            Layout.fillWidth: true
            visible: !root.coach.choosing && root.coach.words !== ""
            coach: root.coach
            onClearRequested: root.clearRequested()
            onNextRequested: root.nextRequested()
        }
    }
}
