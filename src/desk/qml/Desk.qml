import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Murmurline.Desk

// The window's whole content: header, main column and control area, drawn from the session.
Rectangle {
    id: root

    required property Coach coach
    // The client question being typed in the entry row.
    property string entry: ""
    // Whether the window stays above other windows.
    property bool pinned: true

    color: Theme.ink
    implicitWidth: 398
    implicitHeight: 655

    // Runs practice question i.
    function practice(i) {
        root.coach.reset()
        root.coach.sample = i
        root.coach.source = Practice.source
        root.coach.coach(Practice.examples[i], 0)
    }

    function nextExample() {
        practice((root.coach.sample + 1) % Practice.examples.length)
    }

    function clear() {
        root.coach.reset()
        entry = ""
        root.coach.brief = ""
    }

    // Coaches the typed question as typed; a blank one is ignored and stays in the field.
    function send() {
        if (TextRules.blank(entry))
            return
        root.coach.reset()
        root.coach.source = "Typed question"
        root.coach.coach(entry, 0)
        entry = ""
    }

    function pin() {
        pinned = !pinned
        WindowActions.keepOnTop(root.Window.window, pinned)
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.windowPadding
        spacing: Theme.windowSpacing

        DeskHeader {
            Layout.fillWidth: true
            coach: root.coach
            pinned: root.pinned
            onPinRequested: root.pin()
            onHideRequested: WindowActions.minimise(root.Window.window)
        }

        Rectangle {
            objectName: "divider"
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.divider
        }

        MainColumn {
            objectName: "mainColumn"
            Layout.fillWidth: true
            Layout.fillHeight: true
            coach: root.coach
            onPracticeRequested: i => root.practice(i)
            onClearRequested: root.clear()
            onNextRequested: root.nextExample()
        }

        EntryRow {
            objectName: "entryRow"
            Layout.fillWidth: true
            visible: !root.coach.choosing && !root.coach.live && !root.coach.loading
            text: root.entry
            onTextEdited: value => root.entry = value
            onSubmitted: root.send()
        }

        MainActionButton {
            objectName: "mainAction"
            Layout.fillWidth: true
            visible: !root.coach.choosing
            coach: root.coach
        }

        StatusFooter {
            objectName: "statusFooter"
            Layout.fillWidth: true
            visible: !root.coach.choosing
            coach: root.coach
        }
    }
}
