import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murmurline.Desk

// About Murmurline: the version, what it does, where its data goes and the licence; also says
// why the user guide could not be opened, when it could not.
Popup {
    id: root

    // Why Help could not open the guide; empty when the box was asked for itself.
    property string problem: ""

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    width: Math.min(340, (parent ? parent.width : 340) - 2 * Theme.windowPadding)
    padding: Theme.cardPadding + 4
    onOpened: closeButton.forceActiveFocus(Qt.TabFocusReason)
    onClosed: problem = ""

    background: Rectangle {
        color: Theme.popupFill
        border.color: Theme.popupBorder
        radius: Theme.cardRadius
    }

    // Content, not contentItem, so that the Close button may have an id.
    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.rowSpacing

        RowLayout {
            spacing: Theme.labelSpacing
            Image {
                source: "qrc:/murmurline/murmurline.svg"
                sourceSize.width: Theme.iconSize
                sourceSize.height: Theme.iconSize
                Layout.preferredWidth: Theme.iconSize
                Layout.preferredHeight: Theme.iconSize
            }
            ColumnLayout {
                spacing: 0
                Text {
                    text: "Murmurline"
                    font: Theme.title
                    color: Theme.primary
                    textFormat: Text.PlainText
                }
                Text {
                    objectName: "aboutVersion"
                    text: "Version " + About.version
                    font: Theme.caption
                    color: Theme.secondary
                    textFormat: Text.PlainText
                }
            }
        }
        SelectableText {
            objectName: "aboutProblem"
            Layout.fillWidth: true
            visible: root.problem !== ""
            color: Theme.orange
            text: root.problem
        }
        SelectableText {
            Layout.fillWidth: true
            text: "Coaching cards for a call with a client: a reply to say, a question to ask "
                  + "next and a reminder to check, from what the meeting app plays."
        }
        SelectableText {
            objectName: "aboutData"
            Layout.fillWidth: true
            color: Theme.secondary
            font: Theme.caption
            text: "Everything stays on this computer. Audio, transcript and notes live in "
                  + "memory only; the one file Murmurline writes keeps the window's place and the "
                  + "model settings: "
                  + About.settings + ". A language model server is asked only if you run one "
                  + "here."
        }
        SelectableText {
            objectName: "aboutSpeech"
            Layout.fillWidth: true
            color: Theme.secondary
            font: Theme.caption
            text: "The one connection off this computer is the download of a speech model from "
                  + "the Hugging Face hub, when you ask for it; it carries nothing of yours. Models "
                  + "are kept in " + About.speechModels + " (a folder models--owner--name each); "
                  + "deleting that folder removes one."
        }
        SelectableText {
            objectName: "aboutLicence"
            Layout.fillWidth: true
            color: Theme.secondary
            font: Theme.caption
            text: "Licence: proprietary, all rights reserved. Built with Qt (LGPL 3), QCoro "
                  + "(MIT), PipeWire (MIT) and CMU PocketSphinx (BSD) with its US English model. "
                  + "OpenAI's Whisper speech models are under the MIT licence."
        }
        TextButton {
            id: closeButton
            objectName: "aboutClose"
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: Theme.rowSpacing
            text: "Close"
            onClicked: root.close()
        }
    }
}
