import QtQuick
import QtQuick.Layouts
import Murmurline.Desk

// The cards a check of the model brought, drawn as the window draws cards.
ColumnLayout {
    id: root

    required property ModelSettings settings

    spacing: Theme.rowSpacing
    visible: !settings.cards.empty

    Repeater {
        model: root.visible ? [CardKind.Say, CardKind.AskNext, CardKind.Check] : []
        // Bound here rather than in the card, which cannot name this component.
        onItemAdded: (index, item) => {
            const card = item as CoachCard
            card.text = Qt.binding(() => root.settings.cards.text(card.kind))
        }
        delegate: CoachCard {
            required property int modelData
            required property int index
            objectName: "checkCard" + index
            Layout.fillWidth: true
            kind: modelData
        }
    }
}
