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

    // Where the content stands in the scroll area, and whether more lies above or below.
    readonly property real offset: ScrollBar.vertical.position * contentHeight
    readonly property bool moreAbove: offset > 0.5
    readonly property bool moreBelow: offset + availableHeight < contentHeight - 0.5

    contentWidth: availableWidth
    contentHeight: column.implicitHeight
    // Only the content is cut at the edges: the scroll bar stands beside it, in the window's
    // margin, and shows whenever not all of the content fits.
    contentItem.clip: true
    ScrollBar.vertical.x: root.width + (Theme.windowPadding - ScrollBar.vertical.width) / 2
    ScrollBar.vertical.policy: root.contentHeight > root.availableHeight ? ScrollBar.AlwaysOn
                                                                         : ScrollBar.AsNeeded

    // A band at one edge of the visible area that fades the content into the background.
    component EdgeFade: Rectangle {
        id: fade

        required property bool atTop
        readonly property color clear: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0)

        height: Theme.edgeFade
        gradient: Gradient {
            GradientStop {
                position: 0
                color: fade.atTop ? Theme.ink : fade.clear
            }
            GradientStop {
                position: 1
                color: fade.atTop ? fade.clear : Theme.ink
            }
        }
    }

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
        SelectableText {
            objectName: "waitingLine"
            Layout.fillWidth: true
            visible: root.coach.live && root.coach.waiting
            color: Theme.cyan
            text: "Waiting for audio from " + root.coach.source + "\u2026"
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

    // Content cut at an edge fades out there, so the cut reads as more to scroll to.
    EdgeFade {
        objectName: "topFade"
        atTop: true
        width: column.width
        y: root.offset
        visible: root.moreAbove
    }
    EdgeFade {
        objectName: "bottomFade"
        atTop: false
        width: column.width
        y: root.offset + root.availableHeight - height
        visible: root.moreBelow
    }
}
