import QtQuick
import Murmurline.Desk

// The session's last error, in full, in orange.
SelectableText {
    id: root

    objectName: "errorLine"
    color: Theme.orange
    font: Theme.body
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text
}
