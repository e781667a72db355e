import QtQuick
import QtQuick.Layouts
import Murmurline.Desk

// A wrapped line of explanation in the settings, there only while it has something to say.
Text {
    Layout.fillWidth: true
    visible: text !== ""
    font: Theme.caption
    color: Theme.secondary
    wrapMode: Text.Wrap
    textFormat: Text.PlainText
}
