import QtQuick
import QtQuick.Layouts
import Murmurline.Desk

// The model servers that answer on this computer's usual ports, one button each, and a search
// again; never waits for them, so the window stays responsive.
ColumnLayout {
    id: root

    required property ModelSettings settings
    signal chosen(string url)

    spacing: Theme.tagSpacing

    Text {
        objectName: "serverSearch"
        Layout.fillWidth: true
        text: root.settings.searching ? "Looking for model servers on this computer\u2026"
              : root.settings.servers.length === 0
                ? "No model server answers on the usual ports (Ollama 11434, llama.cpp and "
                  + "LocalAI 8080, LM Studio 1234, vLLM 8000)."
                : root.settings.servers.length === 1 ? "Found on this computer:"
                : "Found on this computer; choose one:"
        font: Theme.caption
        color: Theme.secondary
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Repeater {
        model: root.settings.servers
        // Connected and bound here rather than in the button, which cannot name this component:
        // each server by its name and address, and the one the model uses now marked.
        onItemAdded: (index, item) => {
            const server = item as TextButton
            const url = root.settings.servers[index]
            server.clicked.connect(() => root.chosen(url))
            server.text = Qt.binding(() => root.settings.serverName(url) + " \u00B7 "
                                     + url.replace(/^http:\/\//, "")
                                     + (url === root.settings.used ? " \u00B7 in use" : ""))
            server.Accessible.name = Qt.binding(() => root.settings.serverName(url) + " at " + url
                                                + (url === root.settings.used ? ", in use" : ""))
        }
        delegate: TextButton {
            id: server
            required property string modelData
            objectName: "server:" + server.modelData
            Layout.fillWidth: true
        }
    }
    TextButton {
        objectName: "searchAgain"
        text: "Look again"
        enabled: !root.settings.searching
        onClicked: root.settings.search()
    }
}
