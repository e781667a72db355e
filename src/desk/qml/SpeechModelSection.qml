import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Murmurline.Desk

// The speech model in Model Settings: the Whisper models with their sizes, which are on this
// computer and which one is in use, a download with its progress that can be cancelled, and a
// model folder of the user's own. Each choice is saved at once; nothing here waits for Save.
ColumnLayout {
    id: root

    // Null where the program has no speech models to offer; the section then shows nothing.
    required property SpeechModels models
    readonly property bool downloading: models?.downloading ?? false

    spacing: Theme.rowSpacing

    Text {
        text: "Speech model"
        font: Theme.caption
        color: Theme.secondary
        textFormat: Text.PlainText
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    NoteText {
        objectName: "speechAbout"
        text: "Whisper writes down each sentence the client finishes, on this computer. "
              + "Downloading a model is the only connection Murmurline makes off this computer, "
              + "and it carries nothing of yours."
    }
    Repeater {
        model: root.models?.models ?? []
        // Connected here rather than in the row, which cannot name this component.
        onItemAdded: (index, item) => {
            const name = root.models.models[index].name
            item.useClicked.connect(() => root.models.use(name))
            item.downloadClicked.connect(() => root.models.download(name))
        }
        delegate: RowLayout {
            id: row
            required property var modelData
            signal useClicked()
            signal downloadClicked()
            Layout.fillWidth: true
            spacing: Theme.rowSpacing

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Text {
                    objectName: "speechLabel:" + row.modelData.name
                    text: row.modelData.label
                    font: Theme.body
                    color: Theme.primary
                    textFormat: Text.PlainText
                    Accessible.name: text
                }
                Text {
                    objectName: "speechState:" + row.modelData.name
                    Layout.fillWidth: true
                    text: row.modelData.sizeText + " \u00b7 " + row.modelData.state
                    font: Theme.caption
                    color: Theme.secondary
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    Accessible.name: row.modelData.label + ", " + text
                }
            }
            TextButton {
                objectName: "speechUse:" + row.modelData.name
                visible: row.modelData.installed && !row.modelData.inUse
                enabled: row.modelData.usable
                text: "Use"
                onClicked: row.useClicked()
            }
            TextButton {
                objectName: "speechDownload:" + row.modelData.name
                visible: !row.modelData.installed
                enabled: row.modelData.fetchable
                text: row.modelData.kept > 0 ? "Resume" : "Download"
                onClicked: row.downloadClicked()
            }
        }
    }
    ColumnLayout {
        objectName: "speechProgress"
        Layout.fillWidth: true
        visible: root.downloading
        spacing: Theme.tagSpacing

        Text {
            text: "Downloading " + (root.models?.downloadName ?? "")
            font: Theme.caption
            color: Theme.primary
            textFormat: Text.PlainText
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 6
            radius: 3
            color: Theme.controlFill
            Accessible.role: Accessible.ProgressBar
            Accessible.name: "Download of " + (root.models?.downloadName ?? "")
            Accessible.description: progressLine.text
            Rectangle {
                width: parent.width * (root.models?.fraction ?? 0)
                height: parent.height
                radius: parent.radius
                color: Theme.lime
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.rowSpacing
            Text {
                id: progressLine
                objectName: "speechProgressText"
                Layout.fillWidth: true
                text: root.models?.progressText ?? ""
                font: Theme.caption
                color: Theme.secondary
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                Accessible.name: text
            }
            TextButton {
                objectName: "speechCancel"
                text: "Cancel"
                onClicked: root.models.cancel()
            }
        }
    }
    Text {
        text: "A model folder of your own (transformers layout)"
        font: Theme.caption
        color: Theme.secondary
        textFormat: Text.PlainText
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.rowSpacing
        enabled: (root.models?.fixed ?? "") === ""
        TextField {
            id: folderField
            objectName: "speechFolder"
            Layout.fillWidth: true
            placeholderText: "~/models/whisper-base"
            font: Theme.body
            Accessible.name: "Model folder"
            onAccepted: root.models.useFolder(text)
        }
        TextButton {
            objectName: "speechUseFolder"
            text: "Use folder"
            enabled: folderField.text.trim() !== ""
            onClicked: root.models.useFolder(folderField.text)
        }
    }
    TextButton {
        objectName: "speechChooseFolder"
        enabled: (root.models?.fixed ?? "") === ""
        text: "Choose a folder\u2026"
        onClicked: folderDialog.open()
    }
    FolderDialog {
        id: folderDialog
        objectName: "speechFolderDialog"
        title: "Choose a speech model folder"
        onAccepted: root.models.useFolderUrl(selectedFolder)
    }
    NoteText {
        objectName: "speechInUse"
        text: !root.models ? ""
              : "In use: " + root.models.current
                + (root.models.currentProblem !== "" ? ". " + root.models.currentProblem : "")
    }
    NoteText {
        objectName: "speechFixed"
        text: root.models?.fixed ?? ""
    }
    NoteText {
        objectName: "speechNote"
        text: root.models?.note ?? ""
        color: Theme.primary
    }
    NoteText {
        objectName: "speechProblem"
        text: root.models?.problem ?? ""
        color: Theme.orange
    }
}
