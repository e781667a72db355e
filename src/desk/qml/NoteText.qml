import QtQuick
import QtQuick.Layouts
import Murmurline.Desk

// A wrapped line of explanation in the settings, there only while it has something to say, and
// read out by screen readers like the rest.
Text {
    Layout.fillWidth: true
    visible: text !== ""
    font: Theme.caption
    color: Theme.secondary
    wrapMode: Text.Wrap
    textFormat: Text.PlainText
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
