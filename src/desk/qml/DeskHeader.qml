import QtQuick
import QtQuick.Layouts
import Murmurline.Desk

// The header row: icon, name, the LIVE tag while listening, and room for the pin and hide
// buttons.
RowLayout {
    id: root

    required property Coach coach
    // The room the pin and hide buttons take at the row's end.
    property real buttonsWidth: 0

    spacing: Theme.rowSpacing

    Image {
        objectName: "appIcon"
        source: "qrc:/murmurline/murmurline.svg"
        sourceSize.width: Theme.iconSize * 2
        sourceSize.height: Theme.iconSize * 2
        Layout.preferredWidth: Theme.iconSize
        Layout.preferredHeight: Theme.iconSize
        smooth: true
        Accessible.role: Accessible.Graphic
        Accessible.name: "Murmurline"
    }
    Text {
        text: "Murmurline."
        font: Theme.title
        color: Theme.primary
        textFormat: Text.PlainText
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Item {
        Layout.fillWidth: true
    }
    SectionTag {
        objectName: "liveTag"
        visible: root.coach.live
        title: "LIVE"
        symbol: "circle.fill"
        colour: Theme.lime
    }
    // The pin and hide buttons stand here; the Desk puts them in the keyboard's order after
    // what is typed and before the main button.
    Item {
        implicitWidth: root.buttonsWidth
        implicitHeight: 1
    }
}
