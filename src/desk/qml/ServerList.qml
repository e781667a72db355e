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
    }
    Repeater {
        model: root.settings.servers
        // Connected here rather than in the button, which cannot name this component.
        onItemAdded: (index, item) => (item as TextButton).clicked.connect(
                         () => root.chosen(root.settings.servers[index]))
        delegate: TextButton {
            id: server
            required property string modelData
            objectName: "server:" + server.modelData
            Layout.fillWidth: true
            text: server.modelData
        }
    }
    TextButton {
        objectName: "searchAgain"
        text: "Look again"
        enabled: !root.settings.searching
        onClicked: root.settings.search()
    }
}
