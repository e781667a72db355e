import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Murmurline.Desk

// Everything runs on this computer; which engine made the cards, or whether the model is ready.
RowLayout {
    id: root

    required property Coach coach
    // The model settings, where the window has them.
    property ModelSettings settings: null
    // The label was clicked: the model settings are wanted.
    signal settingsRequested()

    // The one other server that answers while the chosen one has stopped; not offered where the
    // command line or the environment chose the server.
    readonly property string alternative: settings && settings.addressFixed === ""
                                          && coach.readiness === Model.Unreachable
                                          ? settings.alternative : ""
    readonly property string trailing: Status.detailed(coach.engine, coach.readiness,
                                                       coach.modelName, alternative !== "")
                                       + (coach.speechNotice ? " \u00B7 " + coach.speechNotice
                                          : coach.speechName ? " \u00B7 " + coach.speechName : "")
    // A model that is not ready says why, with the settings one click away; so does speech heard
    // without its second recognizer.
    readonly property bool settingsOffered: coach.readiness !== Model.Ready && alternative === ""
                                            || coach.speechNotice !== ""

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
    // The label alone takes the free width: beside a spacer that also fills, the layout gave it
    // less than its text needs and elided words that fit.
    Text {
        objectName: "engineLabel"
        Layout.fillWidth: true
        text: root.trailing
        font: Theme.caption
        color: Theme.secondary
        textFormat: Text.PlainText
        // The state and its reason may take a second line in a narrow window.
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignRight
    }
    LinkButton {
        objectName: "useAlternative"
        visible: root.alternative !== ""
        text: "Use it"
        spoken: "Use the model server at " + root.alternative
        padding: 0
        font: Theme.caption
        onClicked: root.settings?.useAlternative()
    }
    AbstractButton {
        id: link
        objectName: "settingsLink"
        visible: root.settingsOffered
        text: "Settings\u2026"
        hoverEnabled: true
        focusPolicy: Qt.StrongFocus
        padding: 0
        Accessible.role: Accessible.Link
        Accessible.name: "Model settings"
        onClicked: root.settingsRequested()

        contentItem: Text {
            text: link.text
            font: Theme.caption
            color: Theme.lime
            textFormat: Text.PlainText
        }
        background: Rectangle {
            color: "transparent"
            border.width: link.visualFocus ? 1 : 0
            border.color: Theme.focusRing
            radius: Theme.glyphRadius
        }
    }
}
