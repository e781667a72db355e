import QtQuick
import Murmurline.Desk

// How loud the chosen application sounds: a row of bars that light from the left, all dark in
// silence.
Row {
    id: root

    // 0 (silence) to 1 (full scale).
    required property real level

    // How many bars are lit: the first as soon as anything sounds.
    readonly property int lit: level <= 0 ? 0 : Math.ceil(level * Theme.meterBars)

    spacing: 2
    Accessible.role: Accessible.Indicator
    Accessible.name: "Sound level"
    Accessible.description: lit === 0 ? "silent" : Math.round(level * 100) + " %"

    Repeater {
        model: Theme.meterBars
        // Bound here rather than in the bar, which cannot name this component.
        onItemAdded: (index, item) => (item as Rectangle).color = Qt.binding(
                         () => index < root.lit ? Theme.lime : Theme.meterOff)

        Rectangle {
            id: bar

            required property int index

            anchors.bottom: parent.bottom
            width: 3
            height: 4 + bar.index * 2
            radius: 1
        }
    }
}
