#include "listening/pipewire/appcapture.h"

#include <string>
#include <unistd.h>

// The links that feed one application's capture, as the graph's rules want them, and whether any
// feeds it. All on the loop thread (or under its lock).

namespace pipewire {

namespace {

// How often to look again for a restarted application while nothing feeds the capture.
constexpr timespec recheckInterval{1, 0};

} // namespace

void AppCapture::reconcile()
{
    // Makes the links the application's streams need and drops those whose ports went away.
    if (!m_opened || !m_running || m_node == SPA_ID_INVALID)
        return;
    Connection& connection = *m_opened;
    const Graph& graph = connection.graph;
    const qint32 own = qint32(getpid());
    const std::map<uint32_t, Owner> owned = owners(graph, connection.kernel);
    const qint32 chosen = m_follower.follow(owned, connection.kernel, own);

    Links wanted;
    if (chosen > 0 && chosen != own)
        wanted = feeds(graph, owned, chosen, m_node);

    auto& links = m_made->links;
    for (auto link = links.begin(); link != links.end();) {
        if (wanted.count(link->first))
            ++link;
        else
            link = links.erase(link);
    }
    for (const auto& [output, input] : wanted) {
        if (links.count({output, input}))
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
            pw_core_create_object(connection.core.get(), "link-factory", PW_TYPE_INTERFACE_Link,
                                  PW_VERSION_LINK, &props->dict, 0));
        pw_properties_free(props);
        if (link)
            links[{output, input}].reset(link);
    }
    // Until our own ports show, nothing can be linked, and there is nothing to tell yet.
    if (hasInputs(graph, m_node))
        tell(!links.empty());
}

void AppCapture::tell(bool fed)
{
    if (m_fed == fed)
        return;
    m_fed = fed;
    // While nothing feeds the capture, look again now and then: the process the application
    // restarted as may have started playing before the old one had ended.
    timespec interval = fed ? timespec{0, 0} : recheckInterval;
    pw_loop_update_timer(m_opened->events(), m_made->recheck.get(), &interval, &interval, false);
    QMetaObject::invokeMethod(
        &m_drains,
        [this, fed] {
            if (m_delivering && m_watcher)
                m_watcher(fed);
        },
        Qt::QueuedConnection);
}

} // namespace pipewire
