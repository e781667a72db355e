import QtQuick
import QtQuick.Layouts
import Murmurline.Desk

// Everything runs on this computer; which engine made the cards, or whether the model is ready.
RowLayout {
    id: root

    required property Coach coach

    readonly property string trailing: Status.footer(coach.engine, coach.available)

    spacing: Theme.tagSpacing
    Accessible.role: Accessible.StatusBar
    Accessible.name: "On device, " + trailing

    Glyph {
        symbol: "lock.fill"
        colour: Theme.secondary
        size: Theme.footerSymbolSize
    }
    Text {
        text: "On device"
        font: Theme.caption
        color: Theme.secondary
        textFormat: Text.PlainText
    }
    Item {
        Layout.fillWidth: true
    }
    Text {
        objectName: "engineLabel"
        text: root.trailing
        font: Theme.caption
        color: Theme.secondary
        textFormat: Text.PlainText
    }
}
