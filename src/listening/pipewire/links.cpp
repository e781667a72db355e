#include "listening/pipewire/appcapture.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

// Which playback streams feed one application's capture: the links, the process they come
// from when the application restarts, and whether any feeds it. All on the loop thread (or under
// its lock).

namespace pipewire {

namespace {

// Which of our input channels an output channel of the application feeds.
std::vector<std::string> inputsFor(const std::string& channel)
{
    if (channel == "FL" || channel == "RL" || channel == "SL" || channel == "TFL" ||
        channel == "TRL")
        return {"FL"};
    if (channel == "FR" || channel == "RR" || channel == "SR" || channel == "TFR" ||
        channel == "TRR")
        return {"FR"};
    return {"FL", "FR"};
}

// Whether the process has ended: gone, or only its zombie left for the parent to collect.
bool exited(qint32 pid)
{
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the command name, which may itself hold parentheses.
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() &&
           (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

// How often to look again for a restarted application while nothing feeds the capture.
constexpr timespec recheckInterval{1, 0};

} // namespace

void AppCapture::reconcile()
{
    // Makes the links the application's streams need and drops those whose ports went away.
    if (!m_opened || !m_running || m_node == SPA_ID_INVALID)
        return;
    const Graph& graph = m_opened->graph;
    const qint32 own = qint32(getpid());
    const qint32 chosen = follow(graph);

    std::map<std::string, uint32_t> inputs;
    for (const auto& [id, port] : graph.ports) {
        if (port.node == m_node && !port.output)
            inputs[port.channel] = id;
    }

    std::set<std::pair<uint32_t, uint32_t>> wanted;
    if (m_configuration.capturesAudio && chosen > 0 &&
        !(m_configuration.excludesCurrentProcessAudio && chosen == own)) {
        for (const auto& [id, port] : graph.ports) {
            if (!port.output)
                continue;
            auto node = graph.nodes.find(port.node);
            if (node == graph.nodes.end() || graph.owner(*node->second) != chosen)
                continue;
            for (const std::string& channel : inputsFor(port.channel)) {
                if (auto input = inputs.find(channel); input != inputs.end())
                    wanted.insert({id, input->second});
            }
        }
    }

    for (auto link = m_links.begin(); link != m_links.end();) {
        if (wanted.count(link->first))
            ++link;
        else
            link = m_links.erase(link);
    }
    for (const auto& [output, input] : wanted) {
        if (m_links.count({output, input}))
            continue;
        const auto outputNode = std::to_string(graph.ports.at(output).node);
        const auto outputPort = std::to_string(output);
        const auto inputNode = std::to_string(m_node);
        const auto inputPort = std::to_string(input);
        pw_properties* props = pw_properties_new(
            PW_KEY_LINK_OUTPUT_NODE, outputNode.c_str(), PW_KEY_LINK_OUTPUT_PORT,
            outputPort.c_str(), PW_KEY_LINK_INPUT_NODE, inputNode.c_str(), PW_KEY_LINK_INPUT_PORT,
            inputPort.c_str(), PW_KEY_OBJECT_LINGER, "false", nullptr);
        auto* link = static_cast<pw_link*>(
            pw_core_create_object(m_opened->core.get(), "link-factory", PW_TYPE_INTERFACE_Link,
                                  PW_VERSION_LINK, &props->dict, 0));
        pw_properties_free(props);
        if (link)
            m_links[{output, input}].reset(link);
    }
    // Until our own ports show, nothing can be linked, and there is nothing to tell yet.
    if (!inputs.empty())
        tell(!m_links.empty());
}

qint32 AppCapture::follow(const Graph& graph)
{
    bool playing = false;
    for (const auto& [id, node] : graph.nodes) {
        if (graph.owner(*node) != m_followed)
            continue;
        playing = true;
        if (m_binary.empty() && graph.described(*node)) {
            const QString name = graph.name(*node);
            const std::string binary = graph.binary(*node);
            if (!name.isEmpty() && !binary.empty()) {
                m_name = name;
                m_binary = binary;
            }
        }
    }
    // Another process of the same application is followed only once this one has ended, so
    // that a second copy running beside the chosen one is never heard.
    if (playing || m_binary.empty() || !exited(m_followed))
        return m_followed;
    const qint32 own = qint32(getpid());
    // Two candidates are unlikely; registry ids mostly grow, so the newest stream is preferred.
    for (auto node = graph.nodes.rbegin(); node != graph.nodes.rend(); ++node) {
        const std::optional<qint32> owner = graph.owner(*node->second);
        if (owner && graph.described(*node->second) && *owner != own && *owner != m_followed &&
            graph.name(*node->second) == m_name && graph.binary(*node->second) == m_binary) {
            m_followed = *owner;
            break;
        }
    }
    return m_followed;
}

void AppCapture::tell(bool fed)
{
    if (m_fed == fed)
        return;
    m_fed = fed;
    // While nothing feeds the capture, look again now and then: the process the application
    // restarted as may have started playing before the old one had ended.
    timespec interval = fed ? timespec{0, 0} : recheckInterval;
    pw_loop_update_timer(m_opened->events(), m_recheck, &interval, &interval, false);
    QMetaObject::invokeMethod(
        &m_drains,
        [this, fed] {
            if (m_delivering && m_watcher)
                m_watcher(fed);
        },
        Qt::QueuedConnection);
}

} // namespace pipewire
