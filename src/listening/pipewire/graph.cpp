/*
 * Keeps the server's clients, playback streams and ports in maps and works out from them whom each
 * stream belongs to and which links a capture needs. add(), describe() and remove() update the
 * maps and then run changed(). From the maps, owners() derives a process for each stream, checking
 * what clients say against the kernel; Follower::follow() takes that result and settles which
 * process to capture; feeds() turns that process and the capture node into pairs of ports. These
 * three leave the graph as it is, so they can be run again after each change.
 */
#include "listening/pipewire/graph.h"

#include "listening/pipewire/kernel.h"

#include <charconv>
#include <pipewire/client.h>
#include <pipewire/keys.h>
#include <pipewire/node.h>
#include <pipewire/port.h>
#include <pipewire/type.h>

namespace pipewire {

namespace {

std::optional<std::string> lookup(const Properties& properties, std::string_view key)
{
    if (auto found = properties.find(key); found != properties.end())
        return found->second;
    return std::nullopt;
}

// A whole decimal number, or nothing for text that is not one.
std::optional<qint32> number(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    qint32 value = 0;
    const char* end = text->data() + text->size();
    auto [at, error] = std::from_chars(text->data(), end, value);
    // from_chars stops at the first character it cannot use, so "42abc" leaves `at` short of the
    // end and is refused. Empty text and values beyond 32 bits come back as errors.
    if (error != std::errc() || at != end)
        return std::nullopt;
    return value;
}

// A process id as a property gives it; 0 and negative values name no process. Present but
// unreadable counts as a claim of some other process.
std::optional<qint32> processId(const Properties& properties, std::string_view key)
{
    const auto text = lookup(properties, key);
    if (!text)
        return std::nullopt;
    const auto value = number(text);
    // "812" gives 812, while "0", "-5" and "abc" give -1. That keeps a bad claim apart from an
    // absent one, which owners() lets pass.
    return value && *value > 0 ? *value : -1;
}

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

std::map<std::string, uint32_t> inputs(const Graph& graph, uint32_t capture)
{
    std::map<std::string, uint32_t> found;
    for (const auto& [id, port] : graph.ports) {
        // Ports are walked by rising id, so of two inputs with the same channel the higher id
        // stays.
        if (port.node == capture && !port.output)
            found[port.channel] = id;
    }
    return found;
}

} // namespace

bool Graph::add(uint32_t id, std::string_view type, Properties properties)
{
    bool bind = false;
    if (type == PW_TYPE_INTERFACE_Node) {
        if (lookup(properties, PW_KEY_MEDIA_CLASS) != "Stream/Output/Audio")
            return false;
        nodes[id] = Object{std::move(properties), false};
        bind = true;
    } else if (type == PW_TYPE_INTERFACE_Client) {
        clients[id] = Object{std::move(properties), false};
        bind = true;
    } else if (type == PW_TYPE_INTERFACE_Port) {
        auto node = number(lookup(properties, PW_KEY_NODE_ID));
        if (!node || *node < 0 || lookup(properties, PW_KEY_PORT_MONITOR) == "true")
            return false;
        // Ports are kept whatever their node is, because inputs() looks for the capture node's own
        // ports here.
        ports[id] = Port{uint32_t(*node), lookup(properties, PW_KEY_PORT_DIRECTION) == "out",
                         lookup(properties, PW_KEY_AUDIO_CHANNEL).value_or(std::string())};
    } else {
        return false;
    }
    changed();
    return bind;
}

void Graph::describe(uint32_t id, Properties properties)
{
    Object* object = nullptr;
    if (auto node = nodes.find(id); node != nodes.end())
        object = &node->second;
    else if (auto client = clients.find(id); client != clients.end())
        object = &client->second;
    if (!object)
        return;
    // Full properties replace the registry's few.
    object->properties = std::move(properties);
    // Set even if the properties are the same as before: owners() passes over an object until this
    // is true.
    object->described = true;
    changed();
}

void Graph::remove(uint32_t id)
{
    if (!nodes.erase(id) && !clients.erase(id) && !ports.erase(id))
        return;
    changed();
}

void Graph::clear()
{
    // Empties the maps without running changed().
    nodes.clear();
    clients.clear();
    ports.clear();
}

std::map<uint32_t, Owner> owners(const Graph& graph, Kernel& kernel)
{
    struct Claim {
        uint32_t node;
        const Graph::Object* stream;
        const Graph::Object* client;
        qint32 secure;
    };
    std::vector<Claim> claims;
    for (const auto& [id, node] : graph.nodes) {
        // Before the full properties are in, a process id may be missing, and below a missing
        // claim counts as no contradiction. Judging early could thus accept a stream whose claim
        // is still to come.
        if (!node.described)
            continue;
        const auto clientId = number(lookup(node.properties, PW_KEY_CLIENT_ID));
        if (!clientId || *clientId < 0)
            continue;
        const auto client = graph.clients.find(uint32_t(*clientId));
        if (client == graph.clients.end() || !client->second.described)
            continue;
        const auto secure = processId(client->second.properties, PW_KEY_SEC_PID);
        if (!secure || *secure <= 0)
            continue;
        claims.push_back(Claim{id, &node, &client->second, *secure});
    }

    const qint32 pulse = kernel.pulseServer();
    // How many PulseAudio clients claim each process.
    std::map<qint32, int> claimants;
    if (pulse > 0) {
        for (const auto& [id, client] : graph.clients) {
            if (processId(client.properties, PW_KEY_SEC_PID) != pulse)
                continue;
            // Counts clients, with or without a stream, since each of them stands for a
            // connection.
            if (auto claimed = processId(client.properties, PW_KEY_APP_PROCESS_ID);
                claimed && *claimed > 0 && *claimed != pulse)
                ++claimants[*claimed];
        }
    }
    std::map<qint32, bool> backed;

    std::map<uint32_t, Owner> result;
    for (const Claim& claim : claims) {
        const auto ofStream = processId(claim.stream->properties, PW_KEY_APP_PROCESS_ID);
        const auto ofClient = processId(claim.client->properties, PW_KEY_APP_PROCESS_ID);
        qint32 pid = claim.secure;
        // A client of pipewire-pulse that names no process, or pipewire-pulse itself, goes to the
        // other branch, where the stream can only become pipewire-pulse's own.
        if (pulse > 0 && claim.secure == pulse && ofClient && *ofClient != pulse) {
            // Through the PulseAudio layer: the client's claim, if the kernel backs it.
            pid = *ofClient;
            if (pid <= 0 || (ofStream && *ofStream != pid))
                continue;
            auto known = backed.find(pid);
            // If two clients claim process 500 and the kernel finds one connection from it, 1 >= 2
            // fails and neither gets an owner. The count is at least 1 here, as this claim's
            // client was counted above, so a process without connections fails too. The answer is
            // kept for its other streams.
            if (known == backed.end())
                known = backed.emplace(pid, kernel.connections(pid, pulse) >= claimants[pid]).first;
            if (!known->second)
                continue;
        } else {
            // A sandboxed process names itself by its id in its own namespace; any other
            // claim is a lie. The claim never gives the stream to another process.
            const auto names = [&](const std::optional<qint32>& claimed) {
                // A process that is 4200 outside its sandbox and 2 inside may say 4200, 2 or
                // nothing, and its owner is 4200 each time. If it says 900, the stream is left
                // out.
                return !claimed || *claimed == pid || *claimed == kernel.innermost(pid);
            };
            if (!names(ofStream) || !names(ofClient))
                continue;
        }
        auto name = lookup(claim.stream->properties, PW_KEY_APP_NAME);
        if (!name)
            name = lookup(claim.client->properties, PW_KEY_APP_NAME);
        result[claim.node] = Owner{pid, QString::fromStdString(name.value_or(std::string()))};
    }
    return result;
}

qint32 Follower::follow(const std::map<uint32_t, Owner>& owners, Kernel& kernel, qint32 own)
{
    bool playing = false;
    for (const auto& [id, owner] : owners) {
        if (owner.pid != m_followed)
            continue;
        playing = true;
        // Name and executable are learnt together, once, and stay after a switch, since the new
        // process matched both.
        if (m_executable.empty() && !owner.name.isEmpty()) {
            // Read while the process runs: once it has ended the kernel no longer says.
            m_executable = kernel.executable(owner.pid);
            if (!m_executable.empty())
                m_name = owner.name;
        }
    }
    // A process that was never identified by a named stream is not replaced, even after it has
    // ended.
    if (playing || m_executable.empty() || !kernel.exited(m_followed))
        return m_followed;
    // Two candidates are unlikely; registry ids mostly grow, so the newest stream is preferred.
    for (auto owner = owners.rbegin(); owner != owners.rend(); ++owner) {
        const qint32 pid = owner->second.pid;
        // The name is compared first, which spares asking the kernel about other applications. An
        // empty executable cannot match, because m_executable is not empty here.
        if (pid != own && pid != m_followed && owner->second.name == m_name &&
            kernel.executable(pid) == m_executable) {
            m_followed = pid;
            break;
        }
    }
    return m_followed;
}

Links feeds(const Graph& graph, const std::map<uint32_t, Owner>& owners, qint32 pid,
            uint32_t capture)
{
    Links wanted;
    const std::map<std::string, uint32_t> ours = inputs(graph, capture);
    for (const auto& [id, port] : graph.ports) {
        if (!port.output)
            continue;
        const auto owner = owners.find(port.node);
        if (owner == owners.end() || owner->second.pid != pid)
            continue;
        for (const std::string& channel : inputsFor(port.channel)) {
            // With inputs 90 (FL) and 91 (FR), output 61 (FL) gives {61, 90}, and output 62 (FC)
            // gives {62, 90} and {62, 91}. A channel whose input is not there yet gives no link
            // until a later call.
            if (auto input = ours.find(channel); input != ours.end())
                wanted.insert({id, input->second});
        }
    }
    return wanted;
}

bool hasInputs(const Graph& graph, uint32_t capture)
{
    // One input is enough: with only FL there this is already true, though feeds() cannot yet link
    // the right side.
    return !inputs(graph, capture).empty();
}

} // namespace pipewire
