#pragma once

#include "base/outcome.h"
#include "listening/capture.h"
#include "listening/pipewire/graph.h"
#include "listening/pipewire/handles.h"
#include "listening/pipewire/kernel.h"

#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace pipewire {

// How long the server may take to answer a snapshot or a capture start.
constexpr std::chrono::seconds answerTime{5};

struct Connection;

// A registry object bound for its full properties (a client or a playback stream), which it hands
// to the graph as they arrive.
struct Bound {
    Proxy<pw_proxy> proxy;
    Hook listener;
    Graph* graph = nullptr;
    uint32_t id = 0;
};

// One client connection on its own loop thread: loop, context, core, registry and the graph the
// registry shows. Everything but open() and halt() runs on the loop thread or under lock().
// Members are declared in teardown order: each goes before what it was made from.
struct Connection {
    Loop loop;
    Context context;
    Core core;
    Hook coreListener;
    Proxy<pw_registry> registry;
    Hook registryListener;
    std::map<uint32_t, std::unique_ptr<Bound>> bound;
    Graph graph;
    SystemKernel kernel;

    std::string server;
    uint32_t cookie = 0;
    // The registry's first snapshot is complete, with the bound objects' properties.
    bool settled = false;
    int firstSync = -1;
    int secondSync = -1;
    // Why the server connection was lost; empty while it holds.
    std::string lost;
    std::function<void()> onSettled = [] {};
    std::function<void(int seq)> onDone = [](int) {};
    std::function<void()> onLost = [] {};

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Connects on a fresh loop thread and asks for the registry's snapshot; nothing, with
    // `error` set, when the server cannot be reached. `prepare` runs under the loop lock before
    // the snapshot is requested, so that no event is missed.
    static std::unique_ptr<Connection> open(const QString& remote, std::string& error,
                                            const std::function<void(Connection&)>& prepare);

    // Stops the loop thread; afterwards nothing runs there and the objects can be torn down.
    void halt();

    void lock() { pw_thread_loop_lock(loop.get()); }
    void unlock() { pw_thread_loop_unlock(loop.get()); }
    pw_loop* events() { return pw_thread_loop_get_loop(loop.get()); }

private:
    bool m_running = false;
};

// Scoped loop lock.
class Locked {
public:
    explicit Locked(Connection& connection) : m_connection(connection) { m_connection.lock(); }
    ~Locked() { m_connection.unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    Connection& m_connection;
};

// The record of the server a connection reached; a restarted server gets a new one.
AudioServer serverOf(const Connection& connection);

// The failure to show when the server cannot be reached, with why.
Failure unreachable(const std::string& why);

// The server's own message, else the text for its result code.
QString reason(const char* message, int result);

} // namespace pipewire
