import QtQuick
import QtQuick.Layouts
import Murmurline.Desk

// The header row: icon, name, the LIVE tag while listening, and the pin and hide buttons.
RowLayout {
    id: root

    required property Coach coach
    required property bool pinned

    signal pinRequested()
    signal hideRequested()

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
    GlyphButton {
        objectName: "pinButton"
        symbol: root.pinned ? "pin.fill" : "pin"
        tip: "Keep on top"
        onClicked: root.pinRequested()
    }
    GlyphButton {
        objectName: "hideButton"
        symbol: "eye.slash"
        tip: "Hide window. Audio continues while live. Ctrl+H"
        onClicked: root.hideRequested()
    }
}
