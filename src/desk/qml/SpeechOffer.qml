import QtQuick
import QtQuick.Layouts
import Murmurline.Desk

// Said once to a user without a speech model: what a model gives and how big it is, with one
// click to get it. Turned down or taken, it does not come back.
Rectangle {
    id: root

    required property SpeechModels models
    // Get was clicked: the download has started and its progress is in Model Settings.
    signal taken()

    visible: models?.offering ?? false
    implicitHeight: column.implicitHeight + 2 * Theme.rowSpacing
    radius: Theme.cardRadius
    color: Theme.raised
    Accessible.role: Accessible.Grouping
    Accessible.name: "Speech model"

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: Theme.rowSpacing
        spacing: Theme.rowSpacing

        NoteText {
            objectName: "speechOfferText"
            text: root.models?.offer ?? ""
            color: Theme.primary
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.rowSpacing
            TextButton {
                objectName: "speechOfferGet"
                text: root.models?.offerAction ?? ""
                prominent: true
                onClicked: {
                    root.models.acceptOffer()
                    root.taken()
                }
            }
            TextButton {
                objectName: "speechOfferDismiss"
                text: "Not now"
                onClicked: root.models.dismissOffer()
            }
        }
    }
}
