import QtQuick
import QtQuick.Controls
import Murmurline.Desk

// Choose a meeting app, or stop listening; disabled while connecting.
AbstractButton {
    id: root

    required property Coach coach

    // The title by loading, then live; the symbol and colour by live alone.
    text: coach.loading ? "Connecting…" : coach.live ? "Stop listening" : "Choose meeting app"
    readonly property string symbol: coach.live ? "stop.fill" : "waveform"

    enabled: !coach.loading
    topPadding: Theme.buttonPadding
    bottomPadding: Theme.buttonPadding
    leftPadding: Theme.buttonPadding
    rightPadding: Theme.buttonPadding
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.Button
    Accessible.name: text
    // Return and Enter press the button, as Space does.
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    onClicked: {
        if (coach.live)
            coach.stop()
        else
            CoachSteps.choose(coach)
    }

    // Sized by its one child, the label row: an id inside a control's content item would make
    // the control build it at once rather than when it needs it.
    contentItem: Item {
        implicitWidth: children[0].implicitWidth
        implicitHeight: children[0].implicitHeight

        Row {
            anchors.centerIn: parent
            spacing: Theme.labelSpacing
            Glyph {
                symbol: root.symbol
                colour: Theme.ink
                size: Theme.buttonSymbolSize
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: root.text
                font: Theme.headline
                color: Theme.ink
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    background: Rectangle {
        radius: height / 2
        color: root.coach.live ? Theme.orange : Theme.lime
        opacity: root.enabled ? (root.down ? Theme.pressedOpacity : 1) : Theme.disabledOpacity

        FocusHalo {
            shown: root.visualFocus
        }
    }
}
