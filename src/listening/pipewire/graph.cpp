#include "listening/pipewire/graph.h"

#include <cstring>

namespace pipewire {

namespace {

void readNode(Graph::Node& node, const spa_dict* props)
{
    if (auto pid = processId(props, PW_KEY_APP_PROCESS_ID))
        node.pid = pid;
    if (auto name = lookup(props, PW_KEY_APP_NAME))
        node.name = name;
    if (auto binary = lookup(props, PW_KEY_APP_PROCESS_BINARY))
        node.binary = binary;
    if (auto client = number(lookup(props, PW_KEY_CLIENT_ID)))
        node.client = client;
}

void readClient(Graph::Client& client, const spa_dict* props)
{
    if (auto pid = processId(props, PW_KEY_APP_PROCESS_ID))
        client.pid = pid;
    else if (!client.pid)
        client.pid = processId(props, PW_KEY_SEC_PID);
    if (auto name = lookup(props, PW_KEY_APP_NAME))
        client.name = name;
    if (auto binary = lookup(props, PW_KEY_APP_PROCESS_BINARY))
        client.binary = binary;
}

void onNodeInfo(void* data, const pw_node_info* info)
{
    auto* node = static_cast<Graph::Node*>(data);
    if (info->change_mask & PW_NODE_CHANGE_MASK_PROPS) {
        readNode(*node, info->props);
        node->described = true;
        node->graph->changed();
    }
}

void onClientInfo(void* data, const pw_client_info* info)
{
    auto* client = static_cast<Graph::Client*>(data);
    if (info->change_mask & PW_CLIENT_CHANGE_MASK_PROPS) {
        readClient(*client, info->props);
        client->described = true;
        client->graph->changed();
    }
}

constexpr pw_node_events nodeEvents = [] {
    pw_node_events events{};
    events.version = PW_VERSION_NODE_EVENTS;
    events.info = onNodeInfo;
    return events;
}();

constexpr pw_client_events clientEvents = [] {
    pw_client_events events{};
    events.version = PW_VERSION_CLIENT_EVENTS;
    events.info = onClientInfo;
    return events;
}();

} // namespace

const Graph::Client* Graph::clientOf(const Node& node) const
{
    if (!node.client)
        return nullptr;
    auto client = clients.find(uint32_t(*node.client));
    return client != clients.end() ? client->second.get() : nullptr;
}

std::optional<qint32> Graph::owner(const Node& node) const
{
    if (node.pid)
        return node.pid;
    if (const Client* client = clientOf(node))
        return client->pid;
    return std::nullopt;
}

QString Graph::name(const Node& node) const
{
    if (node.name)
        return QString::fromStdString(*node.name);
    if (const Client* client = clientOf(node); client && client->name)
        return QString::fromStdString(*client->name);
    return {};
}

std::string Graph::binary(const Node& node) const
{
    if (node.pid)
        return node.binary.value_or(std::string());
    if (const Client* client = clientOf(node))
        return client->binary.value_or(std::string());
    return {};
}

bool Graph::described(const Node& node) const
{
    if (!node.described)
        return false;
    if (node.pid)
        return true;
    const Client* client = clientOf(node);
    return client && client->described;
}

void Graph::add(pw_registry* registry, uint32_t id, const char* type, const spa_dict* props)
{
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
        if (lookup(props, PW_KEY_MEDIA_CLASS) != "Stream/Output/Audio")
            return;
        auto node = std::make_unique<Node>();
        node->graph = this;
        readNode(*node, props);
        node->proxy.reset(static_cast<pw_node*>(
            pw_registry_bind(registry, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0)));
        if (node->proxy)
            pw_node_add_listener(node->proxy.get(), &node->listener, &nodeEvents, node.get());
        nodes[id] = std::move(node);
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0) {
        auto client = std::make_unique<Client>();
        client->graph = this;
        readClient(*client, props);
        client->proxy.reset(static_cast<pw_client*>(
            pw_registry_bind(registry, id, PW_TYPE_INTERFACE_Client, PW_VERSION_CLIENT, 0)));
        if (client->proxy)
            pw_client_add_listener(client->proxy.get(), &client->listener, &clientEvents,
                                   client.get());
        clients[id] = std::move(client);
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0) {
        auto node = number(lookup(props, PW_KEY_NODE_ID));
        if (!node || lookup(props, PW_KEY_PORT_MONITOR) == "true")
            return;
        ports[id] = Port{uint32_t(*node), lookup(props, PW_KEY_PORT_DIRECTION) == "out",
                         lookup(props, PW_KEY_AUDIO_CHANNEL).value_or(std::string())};
    } else {
        return;
    }
    changed();
}

void Graph::remove(uint32_t id)
{
    if (auto node = nodes.find(id); node != nodes.end()) {
        spa_hook_remove(&node->second->listener);
        nodes.erase(node);
    } else if (auto client = clients.find(id); client != clients.end()) {
        spa_hook_remove(&client->second->listener);
        clients.erase(client);
    } else if (!ports.erase(id)) {
        return;
    }
    changed();
}

void Graph::clear()
{
    for (auto& [id, node] : nodes)
        spa_hook_remove(&node->listener);
    for (auto& [id, client] : clients)
        spa_hook_remove(&client->listener);
    nodes.clear();
    clients.clear();
    ports.clear();
}

} // namespace pipewire
