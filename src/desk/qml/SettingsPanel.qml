import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murmurline.Desk

// The model settings over the whole window: the server's address with the local servers found,
// the model from the server's list, a check, and saving.
Popup {
    id: root

    required property ModelSettings settings
    // The session, to say that a call goes on while the panel covers the cards.
    property Coach coach: null

    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    focus: true
    padding: Theme.windowPadding
    closePolicy: Popup.CloseOnEscape
    onOpened: {
        settings.open()
        if (revealing)
            reveal()
        else
            addressField.forceActiveFocus()
    }
    onClosed: revealing = false

    // Opened with the speech section in view, as when its download has just started; it stays
    // in view while the panel lays itself out, until the user scrolls.
    property bool revealing: false
    function openAtSpeech() {
        revealing = true
        open()
    }
    function reveal() {
        if (revealing)
            flick.contentY = Math.max(0, Math.min(speech.y, flick.contentHeight - flick.height))
    }

    background: Rectangle {
        color: Theme.ink
    }

    Flickable {
        id: flick
        anchors.fill: parent
        onContentHeightChanged: root.reveal()
        onHeightChanged: root.reveal()
        onMovementStarted: root.revealing = false
        clip: true
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            width: parent.width
            spacing: Theme.rowSpacing

            Text {
                objectName: "settingsHeading"
                text: "Model settings"
                font: Theme.headline
                color: Theme.primary
                textFormat: Text.PlainText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            NoteText {
                objectName: "callGoesOn"
                text: root.coach && root.coach.live
                      ? "Listening to " + root.coach.source + " goes on underneath; the cards "
                        + "show again when you close the settings."
                      : ""
                color: Theme.cyan
            }
            NoteText {
                text: "Server address"
            }
            TextField {
                id: addressField
                objectName: "addressField"
                Layout.fillWidth: true
                text: root.settings.address
                placeholderText: "Found on this computer"
                readOnly: root.settings.addressFixed !== ""
                font: Theme.body
                Accessible.name: "Server address"
                onEditingFinished: root.settings.address = text
            }
            ServerList {
                Layout.fillWidth: true
                settings: root.settings
                visible: root.settings.addressFixed === ""
                onChosen: url => {
                    addressField.text = url
                    root.settings.address = url
                }
            }
            NoteText {
                text: root.settings.addressFixed
            }
            NoteText {
                text: "Model"
            }
            // The models the server lists; while none is chosen, the first of them shows, as
            // that is the one used.
            ChoiceBox {
                id: modelBox
                objectName: "modelBox"
                Layout.fillWidth: true
                label: "Model"
                enabled: root.settings.nameFixed === "" && count > 0
                readonly property var names: {
                    const listed = root.settings.models.slice()
                    const named = root.settings.name
                    if (named !== "" && listed.indexOf(named) < 0)
                        listed.unshift(named)
                    return listed
                }
                model: names
                placeholder: "No model listed yet"
                currentIndex: root.settings.name === "" ? (names.length > 0 ? 0 : -1)
                                                       : names.indexOf(root.settings.name)
                onActivated: i => root.settings.name = names[i]
            }
            NoteText {
                objectName: "modelDefault"
                text: root.settings.name === "" && root.settings.nameFixed === ""
                      ? "Until you choose one, Murmurline uses the first model the server lists."
                      : ""
            }
            NoteText {
                text: root.settings.nameFixed
            }
            RowLayout {
                spacing: Theme.rowSpacing
                TextButton {
                    objectName: "checkButton"
                    text: root.settings.checking ? "Checking\u2026" : "Check"
                    enabled: !root.settings.checking
                    onClicked: {
                        root.settings.address = addressField.text
                        root.settings.check()
                    }
                }
                NoteText {
                    objectName: "checkTiming"
                    text: root.settings.timing
                }
            }
            CheckCards {
                objectName: "checkCards"
                Layout.fillWidth: true
                settings: root.settings
            }
            // Why the check failed, or what to change; the cards stand for themselves.
            NoteText {
                objectName: "checkResult"
                text: root.settings.cards.empty ? root.settings.result : root.settings.advice
                color: Theme.primary
            }
            NoteText {
                objectName: "settingsProblem"
                text: root.settings.problem
                color: Theme.orange
            }
            SpeechModelSection {
                id: speech
                objectName: "speechSection"
                onYChanged: root.reveal()
                Layout.fillWidth: true
                visible: root.settings.speech !== null
                models: root.settings.speech
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: Theme.rowSpacing
                spacing: Theme.rowSpacing
                Item {
                    Layout.fillWidth: true
                }
                TextButton {
                    objectName: "cancelSettings"
                    text: "Cancel"
                    onClicked: root.close()
                }
                TextButton {
                    objectName: "saveSettings"
                    text: "Save"
                    prominent: true
                    onClicked: {
                        root.settings.address = addressField.text
                        if (root.settings.save())
                            root.close()
                    }
                }
            }
        }
    }
}
