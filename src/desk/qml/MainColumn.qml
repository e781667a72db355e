import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import QtQuick.Window
import Murmurline.Desk

// The scrolling main column: the error line above the picker, the empty state or the transcript.
ScrollView {
    id: root

    required property Coach coach

    signal practiceRequested(int position)

    // Where the content stands in the scroll area, and whether more lies above or below.
    readonly property real offset: ScrollBar.vertical.position * contentHeight
    readonly property bool moreAbove: offset > 0.5
    readonly property bool moreBelow: offset + availableHeight < contentHeight - 0.5

    // The control the keyboard goes to in what the column shows, when it has nowhere else.
    readonly property Item firstControl: picker.visible ? picker.firstControl
                                         : empty.visible ? empty.firstControl : null

    // Starts listening from the open panel, or says what is missing.
    function startListening() {
        picker.start()
    }

    // Scrolls the column so that `item`, if it lies in it, shows whole and clear of the fades;
    // an item taller than the column shows from its top, or a text field where its cursor is.
    function reveal(item) {
        let inside = item
        while (inside && inside !== column)
            inside = inside.parent
        const flickable = root.contentItem as Flickable
        if (!inside || !flickable)
            return
        const cursor = item.cursorRectangle
        let area = item.mapToItem(column, 0, 0, item.width, item.height)
        if (cursor && area.height > root.availableHeight)
            area = item.mapToItem(column, cursor.x, cursor.y, cursor.width, cursor.height)
        const room = root.availableHeight
        const clearance = Math.min(Theme.edgeFade, Math.max(0, (room - area.height) / 2))
        let top = flickable.contentY
        if (area.y + area.height + clearance > top + room)
            top = area.y + area.height + clearance - room
        if (area.y - clearance < top)
            top = area.y - clearance
        flickable.contentY = Math.max(0, Math.min(top, root.contentHeight - room))
    }

    // The focused control, to be revealed once the layouts have placed it: the focus often moves
    // together with what the column shows.
    property Item revealing: null
    Connections {
        target: root.Window.window
        // Only where the keyboard moved the focus: a click lands on what shows already, and the
        // focus that follows it must not scroll away what the user is reading.
        function onActiveFocusItemChanged() {
            const window = root.Window.window
            const focused = window.activeFocusItem
            const control = focused as T.Control
            const reason = control ? control.focusReason : undefined
            if (reason !== Qt.TabFocusReason && reason !== Qt.BacktabFocusReason)
                return
            root.revealing = focused
            window.requestUpdate()
        }
        function onAfterAnimating() {
            if (root.revealing)
                root.reveal(root.revealing)
            root.revealing = null
        }
    }

    // What the column shows anew (another panel, the empty state after Clear, new cards) shows
    // from its top, never cut under the header by where the old content was scrolled to.
    function toTop() {
        const flickable = root.contentItem as Flickable
        if (flickable)
            flickable.contentY = 0
    }
    Connections {
        target: root.coach
        function onChoosingChanged() { root.toTop() }
        function onCardsChanged() { root.toTop() }
        function onWordsChanged() {
            if (root.coach.words === "")
                root.toTop()
        }
    }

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
            id: errorLine
            objectName: "errorLine"
            Layout.fillWidth: true
            visible: root.coach.error !== ""
            text: root.coach.error
        }
        SelectableText {
            objectName: "serverCommand"
            Layout.fillWidth: true
            visible: root.coach.error !== "" && root.coach.serverMissing
            font: Theme.command
            text: "systemctl --user start pipewire pipewire-pulse wireplumber"
        }
        SelectableText {
            id: waitingLine
            objectName: "waitingLine"
            Layout.fillWidth: true
            visible: root.coach.live && root.coach.waiting
            color: Theme.cyan
            // Two lines at most whatever the application's name; cut beyond them.
            text: TextRules.clipped("Waiting for audio from " + root.coach.source + "\u2026",
                                    font, root.availableWidth, 2)
        }
        PickerPanel {
            id: picker
            objectName: "pickerPanel"
            room: column.width
            Layout.fillWidth: true
            visible: root.coach.choosing
            coach: root.coach
        }
        EmptyState {
            id: empty
            objectName: "emptyState"
            Layout.fillWidth: true
            visible: !root.coach.choosing && root.coach.words === ""
            coach: root.coach
            onPracticeRequested: i => root.practiceRequested(i)
        }
        TranscriptView {
            id: transcript
            objectName: "transcriptView"
            Layout.fillWidth: true
            visible: !root.coach.choosing && root.coach.words !== ""
            coach: root.coach
            // What the column shows of it: all but the lines above it.
            room: root.availableHeight - (errorLine.visible ? errorLine.height + column.spacing : 0)
                  - (waitingLine.visible ? waitingLine.height + column.spacing : 0)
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
