/*
 * Connects to a PipeWire server on a loop thread of its own and turns the server's events into
 * updates of the graph. open() makes loop, context, core and registry in that order, holding the
 * loop lock from the connect on so that callbacks wait until it is done. The registry then
 * announces objects, onGlobal binds those the graph asks for, and their info events bring the full
 * properties back to the graph. Two syncs, one after the other, mark when that first round is
 * complete.
 */
#include "listening/pipewire/connection.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <spa/utils/result.h>

namespace pipewire {

namespace {

std::once_flag initialised;

// Why connecting failed, as the user can act on it. Which code comes back when no server runs
// depends on how the socket was named and what is left of it (a missing socket gives EHOSTDOWN,
// a stale one ECONNREFUSED), so every code but a refused permission means that no server
// took the connection.
std::string refusal(int code)
{
    const std::string why = std::strerror(code);
    if (code == EACCES || code == EPERM)
        return "it does not let Murmurline connect: " + why;
    return "it does not seem to be running: " + why;
}

void onInfo(void* data, const pw_core_info* info)
{
    auto* self = static_cast<Connection*>(data);
    if (info->name)
        self->server = info->name;
    self->cookie = info->cookie;
}

void onCoreDone(void* data, uint32_t id, int seq)
{
    auto* self = static_cast<Connection*>(data);
    if (id != PW_ID_CORE)
        return;
    // The server answers requests in order, so a sync's done comes after the answers to what was
    // asked before it. If the snapshot shows clients 31 and 40, both binds go out while it is
    // read; the second sync is queued behind them, and its done means their properties have come.
    if (seq == self->firstSync) {
        // Binds made while the first snapshot arrived are answered before this one.
        self->secondSync = pw_core_sync(self->core.get(), PW_ID_CORE, 0);
    } else if (seq == self->secondSync) {
        self->settled = true;
        self->onSettled();
    }
    // Gets the snapshot's two numbers as well, the second after onSettled, so a receiver has to
    // compare seq with its own sync.
    self->onDone(seq);
}

void onCoreError(void* data, uint32_t id, int, int result, const char* message)
{
    auto* self = static_cast<Connection*>(data);
    // Errors about single objects (a stream's target that went away) are not the
    // connection's; the server going away is.
    if (id != PW_ID_CORE || result != -EPIPE || !self->lost.empty())
        return;
    self->lost = reason(message, result).toStdString();
    self->onLost();
}

void onNodeInfo(void* data, const pw_node_info* info)
{
    auto* bound = static_cast<Bound*>(data);
    // Info events also come for changes of state or ports. Since describe() replaces the whole
    // set, only an event flagged with properties may reach it.
    if (info->change_mask & PW_NODE_CHANGE_MASK_PROPS)
        bound->graph->describe(bound->id, propertiesOf(info->props));
}

void onClientInfo(void* data, const pw_client_info* info)
{
    auto* bound = static_cast<Bound*>(data);
    if (info->change_mask & PW_CLIENT_CHANGE_MASK_PROPS)
        bound->graph->describe(bound->id, propertiesOf(info->props));
}

// A listener keeps a pointer to its table, so the tables have static lifetime.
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

void onGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props)
{
    auto* self = static_cast<Connection*>(data);
    if (!self->graph.add(id, type, propertiesOf(props)))
        return;
    // add() returns true for nodes and clients alone, so what is not a node here is a client.
    const bool node = std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0;
    // The listener is given this address, which stays the same when the pointer moves into the
    // map.
    auto bound = std::make_unique<Bound>();
    bound->graph = &self->graph;
    bound->id = id;
    bound->proxy.reset(static_cast<pw_proxy*>(pw_registry_bind(
        self->registry.get(), id, type, node ? PW_VERSION_NODE : PW_VERSION_CLIENT, 0)));
    // The graph keeps the object undescribed, and owners() gives no owner to a stream that depends
    // on it.
    if (!bound->proxy)
        return;
    if (node)
        pw_node_add_listener(reinterpret_cast<pw_node*>(bound->proxy.get()), bound->listener.get(),
                             &nodeEvents, bound.get());
    else
        pw_client_add_listener(reinterpret_cast<pw_client*>(bound->proxy.get()),
                               bound->listener.get(), &clientEvents, bound.get());
    self->bound[id] = std::move(bound);
}

void onGlobalRemove(void* data, uint32_t id)
{
    auto* self = static_cast<Connection*>(data);
    self->bound.erase(id);
    self->graph.remove(id);
}

constexpr pw_core_events coreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.info = onInfo;
    events.done = onCoreDone;
    events.error = onCoreError;
    return events;
}();

constexpr pw_registry_events registryEvents = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = onGlobal;
    events.global_remove = onGlobalRemove;
    return events;
}();

} // namespace

Connection::~Connection()
{
    // The loop thread stops before the members it uses go.
    halt();
}

void Connection::halt()
{
    // Clearing the flag lets the destructor call this again after an explicit halt(). The stop
    // joins the thread, so the caller must not hold the loop lock.
    if (loop && m_running) {
        pw_thread_loop_stop(loop.get());
        m_running = false;
    }
}

std::unique_ptr<Connection> Connection::open(const QString& remote, std::string& error,
                                             const std::function<void(Connection&)>& prepare)
{
    std::call_once(initialised, [] {
        pw_init(nullptr, nullptr);
        // Failures reach the user as descriptions; the library's own log stays quiet unless
        // asked for.
        if (!qEnvironmentVariableIsSet("PIPEWIRE_DEBUG"))
            pw_log_set_level(SPA_LOG_LEVEL_NONE);
    });
    auto connection = std::make_unique<Connection>();
    connection->loop.reset(pw_thread_loop_new("murmurline-pipewire", nullptr));
    if (!connection->loop) {
        error = std::strerror(errno);
        return nullptr;
    }
    connection->context.reset(pw_context_new(connection->events(), nullptr, 0));
    if (!connection->context) {
        error = std::strerror(errno);
        return nullptr;
    }
    if (pw_thread_loop_start(connection->loop.get()) < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    connection->m_running = true;

    // Declared after the connection, so an early return unlocks before the destructor joins the
    // loop thread, which could not finish while the lock was held.
    Locked lock(*connection);
    pw_properties* props = nullptr;
    if (!remote.isEmpty())
        props = pw_properties_new(PW_KEY_REMOTE_NAME, remote.toUtf8().constData(), nullptr);
    // Takes over props; null leaves the choice of server to the library's defaults.
    connection->core.reset(pw_context_connect(connection->context.get(), props, 0));
    if (!connection->core) {
        error = refusal(errno);
        return nullptr;
    }
    pw_core_add_listener(connection->core.get(), connection->coreListener.get(), &coreEvents,
                         connection.get());
    prepare(*connection);
    connection->registry.reset(
        pw_core_get_registry(connection->core.get(), PW_VERSION_REGISTRY, 0));
    pw_registry_add_listener(connection->registry.get(), connection->registryListener.get(),
                             &registryEvents, connection.get());
    // The number is stored before the lock is released, so the loop thread cannot meet its done
    // too early.
    connection->firstSync = pw_core_sync(connection->core.get(), PW_ID_CORE, 0);
    return connection;
}

AudioServer serverOf(const Connection& connection)
{
    // A server named pipewire-0 with cookie 1234 gives "pipewire:pipewire-0:1234"; before the info
    // event the name is empty and the cookie 0.
    return AudioServer{QStringLiteral("pipewire:%1:%2")
                           .arg(QString::fromStdString(connection.server))
                           .arg(connection.cookie)};
}

Failure unreachable(const std::string& why)
{
    return Failure{QStringLiteral("The PipeWire audio service could not be reached (%1).")
                       .arg(QString::fromStdString(why)),
                   0};
}

QString reason(const char* message, int result)
{
    if (message && *message)
        return QString::fromUtf8(message);
    return QString::fromUtf8(spa_strerror(result));
}

} // namespace pipewire
