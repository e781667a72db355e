#pragma once

#include "listening/pipewire/handles.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace pipewire {

// Nodes, clients and ports of the server, kept current from its registry. Playback-stream
// nodes and clients are bound for their full properties: the process id lives only there.
// Used on the loop thread only (or under its lock).
struct Graph {
    struct Client {
        Proxy<pw_client> proxy;
        spa_hook listener{};
        std::optional<qint32> pid;
        std::optional<std::string> name;
        std::optional<std::string> binary;
        // Its full properties have arrived; before, only the registry's few are known.
        bool described = false;
        Graph* graph = nullptr;
    };
    struct Node {
        Proxy<pw_node> proxy;
        spa_hook listener{};
        std::optional<qint32> pid;
        std::optional<std::string> name;
        std::optional<std::string> binary;
        std::optional<qint32> client;
        bool described = false;
        Graph* graph = nullptr;
    };
    struct Port {
        uint32_t node = SPA_ID_INVALID;
        bool output = false;
        std::string channel;
    };

    std::map<uint32_t, std::unique_ptr<Client>> clients;
    std::map<uint32_t, std::unique_ptr<Node>> nodes; // playback streams only
    std::map<uint32_t, Port> ports;
    // Runs on the loop thread after every change.
    std::function<void()> changed = [] {};

    // The process that owns a playback stream: the node's own, else its client's.
    std::optional<qint32> owner(const Node& node) const;
    // The application name of a playback stream, found the same way; empty when none is given.
    QString name(const Node& node) const;
    // The owning process's executable, from the same object as its process id; empty when the
    // properties do not say.
    std::string binary(const Node& node) const;
    // Whether the owner is final: the node's full properties have arrived and, when the owner
    // comes from its client, the client's too. Until then a stream that names its process only
    // in its own properties would seem to belong to its client's process.
    bool described(const Node& node) const;

    // Registry events.
    void add(pw_registry* registry, uint32_t id, const char* type, const spa_dict* props);
    void remove(uint32_t id);
    // Drops every object; for teardown after the loop thread stopped.
    void clear();

private:
    const Client* clientOf(const Node& node) const;
};

} // namespace pipewire
