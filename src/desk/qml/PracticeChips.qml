import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murmurline.Desk

// The PRACTICE tag and one chip for each of the first three practice questions.
ColumnLayout {
    id: root

    signal chosen(int position)

    spacing: Theme.columnSpacing

    SectionTag {
        title: "PRACTICE"
        symbol: "play.circle"
        colour: Theme.cyan
    }

    Repeater {
        model: Practice.chips
        // Connected here rather than in the chip, which cannot name this component.
        onItemAdded: (index, item) => (item as AbstractButton).clicked.connect(() => root.chosen(index))

        AbstractButton {
            id: chip

            required property int index
            required property string modelData

            objectName: "chip" + chip.index
            Layout.fillWidth: true
            padding: Theme.chipPadding
            hoverEnabled: true
            text: chip.modelData
            Accessible.role: Accessible.Button
            Accessible.name: chip.text
            // Return and Enter press the chip, as Space does.
            Keys.onReturnPressed: chip.clicked()
            Keys.onEnterPressed: chip.clicked()

            contentItem: RowLayout {
                spacing: Theme.rowSpacing
                Text {
                    text: chip.text
                    font: Theme.body
                    color: Theme.primary
                    textFormat: Text.PlainText
                }
                Item {
                    Layout.fillWidth: true
                }
                Glyph {
                    symbol: "arrow.up.right"
                    colour: Theme.primary
                    size: Theme.chipSymbolSize
                }
            }
            background: Rectangle {
                radius: Theme.chipRadius
                color: chip.down ? Theme.pressedFill
                       : chip.hovered ? Theme.hoverFill : Theme.chipFill
                border.width: chip.visualFocus ? Theme.focusWidth : 0
                border.color: Theme.focusRing
            }
        }
    }
}
