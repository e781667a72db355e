import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murmurline.Desk

// The model settings over the whole window: the server's address with the local servers found,
// the model from the server's list, a check, and saving.
Popup {
    id: root

    required property ModelSettings settings

    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    focus: true
    padding: Theme.windowPadding
    closePolicy: Popup.CloseOnEscape
    onOpened: {
        settings.open()
        addressField.forceActiveFocus()
    }

    background: Rectangle {
        color: Theme.ink
    }

    Flickable {
        anchors.fill: parent
        clip: true
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            width: parent.width
            spacing: Theme.rowSpacing

            Text {
                text: "Model settings"
                font: Theme.headline
                color: Theme.primary
                textFormat: Text.PlainText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                text: "Server address"
                font: Theme.caption
                color: Theme.secondary
                textFormat: Text.PlainText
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
            Text {
                text: "Model"
                font: Theme.caption
                color: Theme.secondary
                textFormat: Text.PlainText
            }
            ComboBox {
                id: modelBox
                objectName: "modelBox"
                Layout.fillWidth: true
                enabled: root.settings.nameFixed === ""
                font: Theme.body
                // The first entry leaves the choice to the server's list.
                readonly property var names: {
                    const listed = root.settings.models.slice()
                    const named = root.settings.name
                    if (named !== "" && listed.indexOf(named) < 0)
                        listed.unshift(named)
                    return [""].concat(listed)
                }
                model: names.map(n => n === "" ? "The first one the server lists" : n)
                currentIndex: Math.max(0, names.indexOf(root.settings.name))
                Accessible.name: "Model"
                onActivated: i => root.settings.name = names[i]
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
                Text {
                    objectName: "checkTiming"
                    text: root.settings.timing
                    font: Theme.caption
                    color: Theme.secondary
                    textFormat: Text.PlainText
                }
            }
            NoteText {
                objectName: "checkResult"
                text: root.settings.result
                color: Theme.primary
            }
            NoteText {
                objectName: "settingsProblem"
                text: root.settings.problem
                color: Theme.orange
            }
            SpeechModelSection {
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
