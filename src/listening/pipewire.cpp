/*
 * Lists the applications that play audio through PipeWire and captures one of them. Both jobs open
 * a Connection, whose loop thread keeps a Graph of playback streams, clients and ports current.
 * content() reads that graph once and drops the connection; an Engine keeps its own and links the
 * chosen application's ports to its input stream. Samples travel from the realtime callback
 * through the Ring, a loop event and a queued call to the sink on the main thread.
 */
#include "listening/pipewire.h"

#include <QCoroSignal>
#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <pipewire/pipewire.h>
#include <set>
#include <spa/param/audio/format-utils.h>
#include <spa/utils/result.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

// How long the server may take to answer a snapshot or a capture start.
constexpr auto answerTime = 5s;

// Wakes a waiting coroutine on the main thread; emitted by queued invocation from PipeWire's
// loop thread.
class Relay : public QObject {
    Q_OBJECT
signals:
    void finished();
};

// The emission is queued, so a wake sent before the main thread has reached its co_await is still
// delivered once the event loop runs again.
void wake(Relay* relay)
{
    if (relay)
        QMetaObject::invokeMethod(relay, &Relay::finished, Qt::QueuedConnection);
}

// These deleters let std::unique_ptr own PipeWire's C objects, so an early return releases
// whatever was made up to that point.
struct LoopDeleter {
    void operator()(pw_thread_loop* loop) const { pw_thread_loop_destroy(loop); }
};
struct ContextDeleter {
    void operator()(pw_context* context) const { pw_context_destroy(context); }
};
struct CoreDeleter {
    void operator()(pw_core* core) const { pw_core_disconnect(core); }
};
// Registry, node, client and link handles are all proxies underneath, so one cast and one destroy
// call serve them.
template <typename T> struct ProxyDeleter {
    void operator()(T* proxy) const { pw_proxy_destroy(reinterpret_cast<pw_proxy*>(proxy)); }
};
struct StreamDeleter {
    void operator()(pw_stream* stream) const { pw_stream_destroy(stream); }
};

template <typename T> using Proxy = std::unique_ptr<T, ProxyDeleter<T>>;

// Copies the value, because the dictionary belongs to the event that delivered it. A missing
// dictionary and a missing key both give no value.
std::optional<std::string> lookup(const spa_dict* props, const char* key)
{
    if (!props)
        return std::nullopt;
    if (const char* value = spa_dict_lookup(props, key))
        return std::string(value);
    return std::nullopt;
}

// Accepts only a whole decimal number that fits 32 bits: "1234" gives 1234, while an empty text,
// "12a" and "3000000000" give no value.
std::optional<qint32> number(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    qint32 value = 0;
    const char* end = text->data() + text->size();
    auto [at, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc() || at != end)
        return std::nullopt;
    return value;
}

// A process id as a property gives it; 0 and negative values name no process.
std::optional<qint32> processId(const spa_dict* props, const char* key)
{
    auto value = number(lookup(props, key));
    if (value && *value > 0)
        return value;
    return std::nullopt;
}

Failure unreachable(const std::string& why)
{
    return Failure{QStringLiteral("The PipeWire audio service could not be reached (%1).")
                       .arg(QString::fromStdString(why)),
                   0};
}

// The message that came with the error wins; without one the negative result code is turned into
// text.
QString reason(const char* message, int result)
{
    if (message && *message)
        return QString::fromUtf8(message);
    return QString::fromUtf8(spa_strerror(result));
}

// Nodes, clients and ports of the server, kept current from its registry. Playback-stream
// nodes and clients are bound for their full properties: the process id lives only there.
struct Graph {
    struct Client {
        Proxy<pw_client> proxy;
        spa_hook listener{};
        std::optional<qint32> pid;
        std::optional<std::string> name;
        // Leads the static callback back to the graph whose `changed` it has to run.
        Graph* graph = nullptr;
    };
    struct Node {
        // Null when the bind failed; the properties from the registry are then all that is known
        // of the node.
        Proxy<pw_node> proxy;
        spa_hook listener{};
        std::optional<qint32> pid;
        std::optional<std::string> name;
        // Registry id of the client that made the node; owner() and name() fall back on that
        // client.
        std::optional<qint32> client;
        Graph* graph = nullptr;
    };
    // Ports are not bound: the registry's own properties already tell the node, the direction and
    // the channel.
    struct Port {
        uint32_t node = SPA_ID_INVALID;
        bool output = false;
        std::string channel;
    };

    // Entries are held by pointer because their addresses go to PipeWire as listener data and must
    // not change when the entry is moved into the map.
    std::map<uint32_t, std::unique_ptr<Client>> clients;
    std::map<uint32_t, std::unique_ptr<Node>> nodes; // playback streams only
    // Ports of any node are kept, not just those of playback streams, since reconcile() also finds
    // our own stream's inputs here.
    std::map<uint32_t, Port> ports;
    // Runs on the loop thread after every change.
    std::function<void()> changed = [] {};

    // The node's own process id wins over its client's. A client that is not in the graph, or has
    // no id itself, leaves the owner unknown, and reconcile() then does not link the node.
    std::optional<qint32> owner(const Node& node) const
    {
        if (node.pid)
            return node.pid;
        if (node.client) {
            auto client = clients.find(uint32_t(*node.client));
            if (client != clients.end())
                return client->second->pid;
        }
        return std::nullopt;
    }

    // Follows the same order as owner(); an empty name means that neither the node nor its client
    // gives one.
    QString name(const Node& node) const
    {
        if (node.name)
            return QString::fromStdString(*node.name);
        if (node.client) {
            auto client = clients.find(uint32_t(*node.client));
            if (client != clients.end() && client->second->name)
                return QString::fromStdString(*client->second->name);
        }
        return {};
    }

    static void readNode(Node& node, const spa_dict* props)
    {
        // A key that is absent keeps its earlier value, so a later set of properties can add to
        // what is known but not erase it.
        if (auto pid = processId(props, PW_KEY_APP_PROCESS_ID))
            node.pid = pid;
        if (auto name = lookup(props, PW_KEY_APP_NAME))
            node.name = name;
        if (auto client = number(lookup(props, PW_KEY_CLIENT_ID)))
            node.client = client;
    }

    static void readClient(Client& client, const spa_dict* props)
    {
        // The id the application states replaces whatever was stored, while the server's security
        // id fills in only when nothing is known. With a security id of 900 first and a stated id
        // of 1234 later, the client ends up as 1234, and a later update with only 900 leaves it
        // so.
        if (auto pid = processId(props, PW_KEY_APP_PROCESS_ID))
            client.pid = pid;
        else if (!client.pid)
            client.pid = processId(props, PW_KEY_SEC_PID);
        if (auto name = lookup(props, PW_KEY_APP_NAME))
            client.name = name;
    }

    static void onNodeInfo(void* data, const pw_node_info* info)
    {
        auto* node = static_cast<Node*>(data);
        // Info events also report changes of other kinds; without new properties neither owner nor
        // name can differ, so the links need no second look.
        if (info->change_mask & PW_NODE_CHANGE_MASK_PROPS) {
            readNode(*node, info->props);
            node->graph->changed();
        }
    }

    static void onClientInfo(void* data, const pw_client_info* info)
    {
        auto* client = static_cast<Client*>(data);
        if (info->change_mask & PW_CLIENT_CHANGE_MASK_PROPS) {
            readClient(*client, info->props);
            client->graph->changed();
        }
    }

    static constexpr pw_node_events nodeEvents{
        .version = PW_VERSION_NODE_EVENTS, .info = onNodeInfo, .param = nullptr};
    static constexpr pw_client_events clientEvents{
        .version = PW_VERSION_CLIENT_EVENTS, .info = onClientInfo, .permissions = nullptr};

    void add(pw_registry* registry, uint32_t id, const char* type, const spa_dict* props)
    {
        if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
            // A node without a media class compares unequal as well and is skipped.
            if (lookup(props, PW_KEY_MEDIA_CLASS) != "Stream/Output/Audio")
                return;
            auto node = std::make_unique<Node>();
            node->graph = this;
            // What the registry announces is read at once; the bind below brings the full
            // properties later, through onNodeInfo().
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
            // The listener gets the entry's address, which stays the same when the pointer moves
            // into the map below.
            if (client->proxy)
                pw_client_add_listener(client->proxy.get(), &client->listener, &clientEvents,
                                       client.get());
            clients[id] = std::move(client);
        } else if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0) {
            auto node = number(lookup(props, PW_KEY_NODE_ID));
            // Monitor ports are left out, so no link is ever made from or to one.
            if (!node || lookup(props, PW_KEY_PORT_MONITOR) == "true")
                return;
            // A port without a channel name is stored with an empty one, which inputsFor() feeds
            // to both sides.
            ports[id] = Port{uint32_t(*node), lookup(props, PW_KEY_PORT_DIRECTION) == "out",
                             lookup(props, PW_KEY_AUDIO_CHANNEL).value_or(std::string())};
        } else {
            return;
        }
        changed();
    }

    void remove(uint32_t id)
    {
        // The registry gives one id to one object, so the first map that holds it settles the
        // matter. Ports of a removed node may stay until their own removal arrives; reconcile()
        // skips them because their node is no longer found.
        if (auto node = nodes.find(id); node != nodes.end()) {
            // The hook lives inside the entry, so it has to leave PipeWire's list before the entry
            // is freed.
            spa_hook_remove(&node->second->listener);
            nodes.erase(node);
        } else if (auto client = clients.find(id); client != clients.end()) {
            spa_hook_remove(&client->second->listener);
            clients.erase(client);
        } else if (!ports.erase(id)) {
            // An id that was never stored changes nothing, so `changed` does not run.
            return;
        }
        changed();
    }

    void clear()
    {
        // Unhooks all listeners before any entry goes. `changed` is not run, because the
        // connection is being torn down.
        for (auto& [id, node] : nodes)
            spa_hook_remove(&node->listener);
        for (auto& [id, client] : clients)
            spa_hook_remove(&client->listener);
        nodes.clear();
        clients.clear();
        ports.clear();
    }
};

std::once_flag initialised;

// One client connection on its own loop thread: loop, context, core, registry and the graph the
// registry shows. Everything but open() and halt() runs on the loop thread or under lock().
struct Connection {
    // Members are destroyed in reverse order, so registry, core, context and loop go in that
    // order, each before the one it was made from.
    std::unique_ptr<pw_thread_loop, LoopDeleter> loop;
    std::unique_ptr<pw_context, ContextDeleter> context;
    std::unique_ptr<pw_core, CoreDeleter> core;
    Proxy<pw_registry> registry;
    spa_hook coreListener{};
    spa_hook registryListener{};
    Graph graph;

    // Name and cookie of the server come with its info event and together identify the running
    // instance; see displayOf().
    std::string server;
    uint32_t cookie = 0;
    // The registry's first snapshot is complete, with the bound objects' properties.
    bool settled = false;
    // Sequence numbers of the two round trips that settle the graph; -1 until the request has been
    // sent.
    int firstSync = -1;
    int secondSync = -1;
    // Why the server connection was lost; empty while it holds.
    std::string lost;
    // These run on the loop thread. They start as empty functions, so the callers need no test,
    // and are set while the loop lock is held.
    std::function<void()> onSettled = [] {};
    std::function<void(int seq)> onDone = [](int) {};
    std::function<void()> onLost = [] {};

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    ~Connection()
    {
        // The thread must be stopped before the graph is emptied, or a registry event could still
        // touch an entry being freed.
        halt();
        graph.clear();
    }

    // Stops the loop thread; afterwards nothing runs there and the objects can be torn down.
    void halt()
    {
        // `running` lets this be called twice: an Engine halts the connection itself before the
        // destructor does. The loop lock must not be held, since stopping waits for a thread that
        // may need it.
        if (loop && running) {
            pw_thread_loop_stop(loop.get());
            running = false;
        }
    }

    void lock() { pw_thread_loop_lock(loop.get()); }
    void unlock() { pw_thread_loop_unlock(loop.get()); }
    pw_loop* events() { return pw_thread_loop_get_loop(loop.get()); }

    static void onInfo(void* data, const pw_core_info* info)
    {
        auto* self = static_cast<Connection*>(data);
        // Either field may be read later from the main thread, which takes the loop lock to do so.
        if (info->name)
            self->server = info->name;
        self->cookie = info->cookie;
    }

    static void onCoreDone(void* data, uint32_t id, int seq)
    {
        auto* self = static_cast<Connection*>(data);
        // Answers to a sync arrive in order, so each one proves that the requests sent before it
        // have been handled.
        if (id != PW_ID_CORE)
            return;
        if (seq == self->firstSync) {
            // Binds made while the first snapshot arrived are answered before this one.
            self->secondSync = pw_core_sync(self->core.get(), PW_ID_CORE, 0);
        } else if (seq == self->secondSync) {
            // Set before the callback, because wakeStart() reads it through ready().
            self->settled = true;
            self->onSettled();
        }
        // Other sequence numbers matter too: stopCapture() waits here for the answer to its own
        // sync.
        self->onDone(seq);
    }

    static void onCoreError(void* data, uint32_t id, int, int result, const char* message)
    {
        auto* self = static_cast<Connection*>(data);
        // Errors about single objects (a stream's target that went away) are not the
        // connection's; the server going away is.
        if (id != PW_ID_CORE || result != -EPIPE || !self->lost.empty())
            return;
        // The first reason is kept: the test above drops later errors once `lost` is filled.
        self->lost = reason(message, result).toStdString();
        self->onLost();
    }

    static void onGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t,
                         const spa_dict* props)
    {
        auto* self = static_cast<Connection*>(data);
        self->graph.add(self->registry.get(), id, type, props);
    }

    static void onGlobalRemove(void* data, uint32_t id)
    {
        static_cast<Connection*>(data)->graph.remove(id);
    }

    static constexpr pw_core_events coreEvents{.version = PW_VERSION_CORE_EVENTS,
                                               .info = onInfo,
                                               .done = onCoreDone,
                                               .ping = nullptr,
                                               .error = onCoreError,
                                               .remove_id = nullptr,
                                               .bound_id = nullptr,
                                               .add_mem = nullptr,
                                               .remove_mem = nullptr};
    static constexpr pw_registry_events registryEvents{
        .version = PW_VERSION_REGISTRY_EVENTS, .global = onGlobal, .global_remove = onGlobalRemove};

    // Connects on a fresh loop thread and asks for the registry's snapshot. `prepare` runs under
    // the loop lock before the snapshot is requested, so that no event is missed.
    static std::unique_ptr<Connection> open(const QString& remote, std::string& error,
                                            const std::function<void(Connection&)>& prepare)
    {
        // The library is set up once for the whole process, however many connections are opened.
        std::call_once(initialised, [] {
            pw_init(nullptr, nullptr);
            // Failures reach the user as descriptions; the library's own log stays quiet
            // unless asked for.
            if (!qEnvironmentVariableIsSet("PIPEWIRE_DEBUG"))
                pw_log_set_level(SPA_LOG_LEVEL_NONE);
        });
        auto connection = std::make_unique<Connection>();
        connection->loop.reset(pw_thread_loop_new("murmurline-pipewire", nullptr));
        // From here on a failure fills `error` and returns null, and the half-built connection
        // cleans up after itself.
        if (!connection->loop) {
            error = std::strerror(errno);
            return nullptr;
        }
        connection->context.reset(pw_context_new(connection->events(), nullptr, 0));
        if (!connection->context) {
            error = std::strerror(errno);
            return nullptr;
        }
        // The loop runs from here on, so everything after this that touches PipeWire objects needs
        // the lock.
        if (pw_thread_loop_start(connection->loop.get()) < 0) {
            error = std::strerror(errno);
            return nullptr;
        }
        connection->running = true;

        // Held until the first sync is sent: no event can be dispatched before the listeners and
        // the caller's callbacks are in place.
        connection->lock();
        pw_properties* props = nullptr;
        // An empty name leaves the properties null, which selects the default server.
        // pw_context_connect() takes ownership of them, so they are not freed here.
        if (!remote.isEmpty())
            props = pw_properties_new(PW_KEY_REMOTE_NAME, remote.toUtf8().constData(), nullptr);
        connection->core.reset(pw_context_connect(connection->context.get(), props, 0));
        if (!connection->core) {
            // errno is saved first, since building the text could overwrite it.
            const int failure = errno;
            error = std::strerror(failure);
            // These two codes mean that the socket is missing or that nobody listens on it, so the
            // text names the likely cause before the system's own words.
            if (failure == ENOENT || failure == ECONNREFUSED)
                error = "it does not seem to be running: " + error;
            // Unlocked before the return destroys the connection, because halt() waits for the
            // loop thread and that thread may be waiting for this lock.
            connection->unlock();
            return nullptr;
        }
        pw_core_add_listener(connection->core.get(), &connection->coreListener, &coreEvents,
                             connection.get());
        // Runs only once the core exists, as the caller may create its stream on it.
        prepare(*connection);
        connection->registry.reset(
            pw_core_get_registry(connection->core.get(), PW_VERSION_REGISTRY, 0));
        pw_registry_add_listener(connection->registry.get(), &connection->registryListener,
                                 &registryEvents, connection.get());
        // Sent after the registry request, so its answer follows the list of existing objects. The
        // lock keeps that answer from being handled before the number is stored.
        connection->firstSync = pw_core_sync(connection->core.get(), PW_ID_CORE, 0);
        connection->unlock();
        return connection;
    }

private:
    bool running = false;
};

// Scoped loop lock.
class Locked {
public:
    // The loop thread dispatches no events while this lives, so a holder should be short-lived and
    // must not stay in scope across a co_await.
    explicit Locked(Connection& connection) : m_connection(connection) { m_connection.lock(); }
    ~Locked() { m_connection.unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    Connection& m_connection;
};

// A restarted server has a new cookie, so the same name gives another id. The server "pipewire-0"
// with cookie 42 becomes "pipewire:pipewire-0:42".
DisplayHandle displayOf(const Connection& connection)
{
    return DisplayHandle{QStringLiteral("pipewire:%1:%2")
                             .arg(QString::fromStdString(connection.server))
                             .arg(connection.cookie)};
}

// Samples from the realtime thread to the main thread: one producer, one consumer, no locks.
class Ring {
public:
    // The storage is allocated once here, so the realtime thread never has to allocate.
    explicit Ring(std::size_t size) : m_samples(size) {}

    // Producer side; returns how many samples did not fit.
    std::size_t free() const
    {
        // Head and tail only count upwards and are reduced to a slot on access. With 64000 slots,
        // head 70000 and tail 60000, 10000 samples are unread, 54000 still fit and the next one
        // goes to slot 6000.
        return m_samples.size() -
               (m_head.load(std::memory_order_relaxed) - m_tail.load(std::memory_order_acquire));
    }
    // Writes ahead of the head, where the consumer does not look yet; the caller keeps `offset`
    // below what free() returned.
    void put(qint16 sample, std::size_t offset)
    {
        m_samples[(m_head.load(std::memory_order_relaxed) + offset) % m_samples.size()] = sample;
    }
    // The release makes the samples just written visible to a consumer that reads the new head.
    void publish(std::size_t count) { m_head.fetch_add(count, std::memory_order_release); }

    // Consumer side.
    std::size_t take(QVector<qint16>& into)
    {
        // Pairs with the release in publish(): every sample below this head is complete. Samples
        // published later wait for the next call.
        const std::size_t head = m_head.load(std::memory_order_acquire);
        const std::size_t tail = m_tail.load(std::memory_order_relaxed);
        const std::size_t count = head - tail;
        into.resize(qsizetype(count));
        for (std::size_t index = 0; index < count; ++index)
            into[qsizetype(index)] = m_samples[(tail + index) % m_samples.size()];
        // Stored after the copy, because it hands the slots back to the producer, which may
        // overwrite them at once.
        m_tail.store(head, std::memory_order_release);
        return count;
    }
    // Belongs to the consumer side too: it moves the tail and leaves the head to the producer.
    void discard() { m_tail.store(m_head.load(std::memory_order_acquire)); }

private:
    std::vector<qint16> m_samples;
    std::atomic<std::size_t> m_head{0};
    std::atomic<std::size_t> m_tail{0};
};

// The capture of one application: one input stream of our own, fed by links from every output
// port of that application's playback streams. PipeWire sums what several links bring to one
// port, so the streams are mixed (and clamped to 16 bits) by the server's adapter.
class Engine : public std::enable_shared_from_this<Engine> {
public:
    // Out-of-range settings are clamped instead of refused. The ring holds four seconds of output:
    // 16000 Hz in mono gives 64000 samples.
    Engine(QString remote, Filter filter, Configuration configuration,
           std::function<void(Failure)> stopped)
        : m_remote(std::move(remote)), m_filter(std::move(filter)),
          m_configuration(std::move(configuration)), m_stopped(std::move(stopped)),
          m_channels(std::clamp(m_configuration.channelCount, 1, 2)),
          m_rate(std::clamp(m_configuration.sampleRate, 8000, 192000)),
          m_ring(std::size_t(m_rate) * std::size_t(m_channels) * 4)
    {
    }

    ~Engine() { shutdown(); }

    std::optional<Failure> addOutput(std::function<void(const Chunk&)> sink)
    {
        // The sink is set once and before the start, so drain() can call it without a test.
        if (m_sink)
            return Failure{QStringLiteral("The capture stream already has an audio output."), 0};
        m_sink = std::move(sink);
        return std::nullopt;
    }

    // Opens the connection, creates the stream and waits until both are ready or something has
    // failed. Links are made only at the end, so no application audio is asked for before all
    // checks have passed. An Engine that got a connection cannot be started again.
    QCoro::Task<std::optional<Failure>> startCapture()
    {
        // Keeps the Engine alive while the coroutine waits, even if the PipeWireStream that owned
        // it is gone. It is declared before the lock below and so released after it, which lets a
        // final shutdown() halt the thread unlocked.
        auto self = shared_from_this();
        if (m_connection || m_shut)
            co_return Failure{QStringLiteral("This capture stream has already been used."), 0};
        if (!m_sink)
            co_return Failure{QStringLiteral("The capture stream has no audio output."), 0};

        std::string error;
        m_connection = Connection::open(m_remote, error, [this](Connection& connection) {
            // The loop thread may call back before open() returns and m_connection is set.
            m_opened = &connection;
            // These callbacks use the bare pointer; that holds because shutdown() stops the loop
            // thread before the Engine goes.
            connection.onSettled = [this] { wakeStart(); };
            connection.onLost = [this] { lose(); };
            connection.graph.changed = [this] { reconcile(); };
            // The event must exist before the stream does, since onProcess() signals it.
            m_signal = pw_loop_add_event(connection.events(), onSignal, this);
            makeStream(connection);
        });
        if (!m_connection)
            co_return unreachable(error);

        // Resumes on success, on failure or after five seconds. The checks below find out which it
        // was.
        const auto answered = co_await qCoro(&m_started, &Relay::finished, answerTime);
        // Tested before the connection is touched, because shutdown() has released it by then.
        if (m_shut)
            co_return Failure{QStringLiteral("Capture was stopped before it started."), 0};

        Locked lock(*m_connection);
        // The specific causes come first: a lost server or a failed stream would otherwise be
        // reported as a mere timeout.
        if (!m_connection->lost.empty())
            co_return unreachable(m_connection->lost);
        if (!m_failure.isEmpty())
            co_return Failure{
                QStringLiteral("The capture stream could not start (%1).").arg(m_failure), 0};
        if (!answered || !ready())
            co_return Failure{
                QStringLiteral("The PipeWire audio service did not start the capture in time."), 0};
        // The application was picked from a snapshot of one server instance, and its process id is
        // only used against that instance. An empty display id skips the comparison.
        if (!m_filter.display.id.isEmpty() && displayOf(*m_connection) != m_filter.display)
            co_return Failure{QStringLiteral("The PipeWire audio service was restarted; list the "
                                             "applications again."),
                              0};
        // Delivery is switched on before the first link is asked for, so drain() does not throw
        // away the first samples.
        m_delivering = true;
        m_running = true;
        // Earlier calls returned at once because `m_running` was false, so the links for streams
        // already playing are made now.
        reconcile();
        co_return std::nullopt;
    }

    // Stops as stopCaptureNow() does, then waits for the server to confirm with one round trip. A
    // lost server or one that stays silent for five seconds still ends the wait without a failure.
    QCoro::Task<std::optional<Failure>> stopCapture()
    {
        auto self = shared_from_this();
        stopCaptureNow();
        if (!m_connection || m_shut)
            co_return std::nullopt;
        {
            // The inner scope ends the lock before the co_await; held any longer, it would block
            // the very thread that has to report the answer.
            Locked lock(*m_connection);
            if (!m_connection->lost.empty())
                co_return std::nullopt;
            const int seq = pw_core_sync(m_connection->core.get(), PW_ID_CORE, 0);
            // Set under the same lock as the sync, so the answer cannot slip past before the
            // callback is there.
            m_connection->onDone = [this, seq](int done) {
                if (done == seq)
                    wake(&m_stoppedRelay);
            };
        }
        co_await qCoro(&m_stoppedRelay, &Relay::finished, answerTime);
        co_return std::nullopt;
    }

    void stopCaptureNow()
    {
        m_delivering = false;
        // Set before waiting for the lock, so that an error met by the loop thread in the meantime
        // is no longer reported.
        m_quiet = true;
        if (!m_connection || m_shut)
            return;
        Locked lock(*m_connection);
        // Without this the next change in the graph would make the links again.
        m_running = false;
        // Destroying the proxies takes down the links themselves, as they are made without linger.
        m_links.clear();
        if (m_stream)
            pw_stream_disconnect(m_stream.get());
    }

    // Ends everything: no callback runs afterwards, and a waiting start resumes with a failure.
    void shutdown()
    {
        // Both the PipeWireStream's destructor and our own call this, so the second call must do
        // nothing.
        if (m_shut)
            return;
        m_shut = true;
        m_delivering = false;
        m_quiet = true;
        if (m_connection) {
            // Halting first means that links, stream and event can be destroyed without the lock
            // and without a callback running meanwhile.
            m_connection->halt();
            m_links.clear();
            if (m_stream) {
                // The hook is a member of this object and is taken out of the stream's list before
                // the stream is destroyed.
                spa_hook_remove(&m_streamListener);
                m_stream.reset();
            }
            // The event belongs to the loop, so it goes while the connection still exists, and
            // after the stream that signals it.
            if (m_signal)
                pw_loop_destroy_source(m_connection->events(), m_signal);
            m_signal = nullptr;
            m_connection.reset();
            m_opened = nullptr;
        }
        // A coroutine still waiting in startCapture() or stopCapture() holds the Engine and
        // resumes through these; without them it would sit out its five seconds.
        wake(&m_started);
        wake(&m_stoppedRelay);
    }

private:
    // Runs on PipeWire's realtime thread for each block, so it takes no lock and allocates
    // nothing: it converts, fills the ring and signals the loop.
    static void onProcess(void* data)
    {
        auto* self = static_cast<Engine*>(data);
        pw_buffer* buffer = pw_stream_dequeue_buffer(self->m_stream.get());
        if (!buffer)
            return;
        // The samples are interleaved, so one data block carries both channels.
        spa_data& block = buffer->buffer->datas[0];
        if (block.data && block.chunk && self->m_live.load(std::memory_order_relaxed)) {
            // Offset and size are cut to the mapped block. With maxsize 4096, offset 4000 and size
            // 500, only 96 bytes are read, which is 24 frames.
            const uint32_t offset = std::min(block.chunk->offset, block.maxsize);
            const uint32_t size = std::min(block.chunk->size, block.maxsize - offset);
            const auto* samples =
                reinterpret_cast<const qint16*>(static_cast<const char*>(block.data) + offset);
            // Two channels come in; mono is their mean, stereo passes.
            const std::size_t frames = size / (2 * sizeof(qint16));
            // When the main thread falls behind and the ring is full, the newest samples are
            // dropped and the unread ones stay.
            const std::size_t count =
                std::min(frames * std::size_t(self->m_channels), self->m_ring.free());
            for (std::size_t index = 0; index < count; ++index) {
                // The sum is made in int, so two full-scale samples cannot overflow: 32767 and
                // 32767 give 32767 again.
                const qint16 sample =
                    self->m_channels == 1
                        ? qint16((int(samples[2 * index]) + int(samples[2 * index + 1])) / 2)
                        : samples[index];
                self->m_ring.put(sample, index);
            }
            // Published once for the whole block, after all its samples are written.
            self->m_ring.publish(count);
            // One signal is enough until drain() clears the flag, so a slow main thread does not
            // collect a queue of events.
            if (count > 0 && !self->m_pending.exchange(true))
                pw_loop_signal_event(self->m_opened->events(), self->m_signal);
        }
        // The buffer goes back even when its content was ignored; otherwise the stream would run
        // out of buffers.
        pw_stream_queue_buffer(self->m_stream.get(), buffer);
    }

    // Loop thread: hand the drain to the main thread.
    static void onSignal(void* data, uint64_t)
    {
        // The call is tied to `m_drains`, a member of the Engine, so calls still queued are
        // dropped when the Engine is destroyed.
        auto* self = static_cast<Engine*>(data);
        QMetaObject::invokeMethod(
            &self->m_drains, [self] { self->drain(); }, Qt::QueuedConnection);
    }

    // Loop thread: records what the stream has reached and wakes a waiting start when that decides
    // its outcome.
    static void onState(void* data, pw_stream_state, pw_stream_state state, const char* error)
    {
        auto* self = static_cast<Engine*>(data);
        switch (state) {
        case PW_STREAM_STATE_ERROR:
            self->m_failure = QString::fromUtf8(error ? error : "unknown error");
            // Before the start has finished, the failure is returned by startCapture() instead, so
            // the owner does not hear of it twice.
            if (self->m_running)
                self->report(QStringLiteral("Audio capture stopped: %1.").arg(self->m_failure));
            self->wakeStart();
            break;
        case PW_STREAM_STATE_PAUSED:
        case PW_STREAM_STATE_STREAMING:
            // The server assigns the node id while connecting; ready() and reconcile() both depend
            // on it.
            self->m_node = pw_stream_get_node_id(self->m_stream.get());
            self->m_live.store(true);
            // Useful when the stream pauses or resumes during capture; before the start has
            // finished it returns at once.
            self->reconcile();
            self->wakeStart();
            break;
        case PW_STREAM_STATE_UNCONNECTED:
        case PW_STREAM_STATE_CONNECTING:
            break;
        }
    }

    static constexpr pw_stream_events streamEvents{.version = PW_VERSION_STREAM_EVENTS,
                                                   .destroy = nullptr,
                                                   .state_changed = onState,
                                                   .control_info = nullptr,
                                                   .io_changed = nullptr,
                                                   .param_changed = nullptr,
                                                   .add_buffer = nullptr,
                                                   .remove_buffer = nullptr,
                                                   .process = onProcess,
                                                   .drained = nullptr,
                                                   .command = nullptr,
                                                   .trigger_done = nullptr};

    // Creates and connects the input stream under the loop lock. Failures are only noted in
    // `m_failure`; wakeStart() finds them at the next event and startCapture() turns them into its
    // result.
    void makeStream(Connection& connection)
    {
        // Never linked by the session manager: only the links made here feed this stream, so
        // it cannot fall back to a microphone or to another application.
        pw_properties* props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE,
            "Communication", PW_KEY_NODE_NAME, "murmurline-capture", PW_KEY_NODE_DESCRIPTION,
            "Murmurline meeting audio", PW_KEY_NODE_AUTOCONNECT, "false",
            PW_KEY_NODE_DONT_RECONNECT, "true", PW_KEY_NODE_WANT_DRIVER, "true", nullptr);
        // pw_stream_new() takes ownership of the properties, also when it fails.
        m_stream.reset(pw_stream_new(connection.core.get(), "Murmurline capture", props));
        if (!m_stream) {
            m_failure = QString::fromUtf8(std::strerror(errno));
            return;
        }
        pw_stream_add_listener(m_stream.get(), &m_streamListener, &streamEvents, this);

        // The format description is built in this stack buffer, which has to last until
        // pw_stream_connect() has returned.
        uint8_t space[1024];
        spa_pod_builder builder{};
        spa_pod_builder_init(&builder, space, sizeof(space));
        spa_audio_info_raw info{};
        // Always two channels of 16 bits at our rate, even for mono output: the server converts to
        // this, and onProcess() makes the mean.
        info.format = SPA_AUDIO_FORMAT_S16;
        info.rate = uint32_t(m_rate);
        info.channels = 2;
        info.position[0] = SPA_AUDIO_CHANNEL_FL;
        info.position[1] = SPA_AUDIO_CHANNEL_FR;
        const spa_pod* params[] = {
            spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
        // The realtime flag makes onProcess() run on the data thread, and mapped buffers let it
        // read the samples directly.
        const int result = pw_stream_connect(
            m_stream.get(), PW_DIRECTION_INPUT, PW_ID_ANY,
            pw_stream_flags(PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS), params, 1);
        if (result < 0)
            m_failure = QString::fromUtf8(spa_strerror(result));
    }

    // Both halves are needed: the graph tells which streams play, and the node id tells where to
    // link them.
    bool ready() const { return m_opened->settled && m_node != SPA_ID_INVALID; }

    // Loop thread.
    void wakeStart()
    {
        // Several events may each get here, in any order. A wake with nobody waiting has no
        // effect.
        if (!m_failure.isEmpty() || !m_opened->lost.empty() || ready())
            wake(&m_started);
    }

    // Loop thread: the server went away.
    void lose()
    {
        // A start in progress learns of the loss from `lost`; the report below is for a capture
        // already running.
        wakeStart();
        if (m_running)
            report(QStringLiteral("The PipeWire audio service went away (%1).")
                       .arg(QString::fromStdString(m_opened->lost)));
    }

    // Loop thread; reports at most once, and never after stop.
    void report(const QString& description)
    {
        // The exchange lets only the first problem through, since a lost server can also put the
        // stream into an error state.
        if (m_quiet.load() || m_reported.exchange(true))
            return;
        m_stopped(Failure{description, 0});
    }

    // Which of our input channels an output channel of the application feeds.
    static std::vector<std::string> inputsFor(const std::string& channel)
    {
        // Left and right channels of surround layouts go to their own side; centre, mono and
        // unnamed channels go to both, so "RL" feeds FL and "MONO" feeds FL and FR.
        if (channel == "FL" || channel == "RL" || channel == "SL" || channel == "TFL" ||
            channel == "TRL")
            return {"FL"};
        if (channel == "FR" || channel == "RR" || channel == "SR" || channel == "TFR" ||
            channel == "TRR")
            return {"FR"};
        return {"FL", "FR"};
    }

    // Loop thread: makes the links the application's streams need and drops those whose ports
    // went away.
    void reconcile()
    {
        // Called after every change of the graph, also before the start is complete; until then
        // there is nothing to link to.
        if (!m_opened || !m_running || m_node == SPA_ID_INVALID)
            return;
        const Graph& graph = m_opened->graph;
        const qint32 own = qint32(getpid());
        const qint32 chosen = m_filter.application.pid;

        // Our own input ports by channel name. They can appear after the stream's node; the list
        // is empty until then, and their arrival calls this again.
        std::map<std::string, uint32_t> inputs;
        for (const auto& [id, port] : graph.ports) {
            if (port.node == m_node && !port.output)
                inputs[port.channel] = id;
        }

        // Pairs of output and input port. An application with ports FL 61 and FR 62 and our inputs
        // 81 and 82 gives {61, 81} and {62, 82}; a mono port 70 gives {70, 81} and {70, 82}.
        std::set<std::pair<uint32_t, uint32_t>> wanted;
        // Without a valid process id, or when our own process is chosen but excluded, nothing is
        // wanted and existing links are dropped below.
        if (m_configuration.capturesAudio && chosen > 0 &&
            !(m_configuration.excludesCurrentProcessAudio && chosen == own)) {
            for (const auto& [id, port] : graph.ports) {
                if (!port.output)
                    continue;
                // The graph holds playback streams only, so an output port of a microphone or
                // another device finds no node here. An unknown owner never equals the chosen id.
                auto node = graph.nodes.find(port.node);
                if (node == graph.nodes.end() || graph.owner(*node->second) != chosen)
                    continue;
                for (const std::string& channel : inputsFor(port.channel)) {
                    if (auto input = inputs.find(channel); input != inputs.end())
                        wanted.insert({id, input->second});
                }
            }
        }

        // Links still wanted stay untouched, so a change elsewhere in the graph does not interrupt
        // the sound.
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
            // With linger off, the server removes the link when this client lets go of it.
            pw_properties* props = pw_properties_new(
                PW_KEY_LINK_OUTPUT_NODE, outputNode.c_str(), PW_KEY_LINK_OUTPUT_PORT,
                outputPort.c_str(), PW_KEY_LINK_INPUT_NODE, inputNode.c_str(),
                PW_KEY_LINK_INPUT_PORT, inputPort.c_str(), PW_KEY_OBJECT_LINGER, "false", nullptr);
            auto* link = static_cast<pw_link*>(
                pw_core_create_object(m_opened->core.get(), "link-factory", PW_TYPE_INTERFACE_Link,
                                      PW_VERSION_LINK, &props->dict, 0));
            pw_properties_free(props);
            // A link that could not be requested is not stored, so the next change in the graph
            // tries it again.
            if (link)
                m_links[{output, input}].reset(link);
        }
    }

    // Main thread.
    void drain()
    {
        // Cleared before the ring is read. Samples published in between cause one extra, empty
        // drain; cleared afterwards, they could lie unnoticed until a later block.
        m_pending.store(false);
        if (!m_delivering) {
            // After a stop the samples left over are thrown away, so the sink hears nothing more.
            m_ring.discard();
            return;
        }
        Chunk chunk;
        if (m_ring.take(chunk.samples) == 0)
            return;
        m_sink(chunk);
    }

    QString m_remote;
    Filter m_filter;
    Configuration m_configuration;
    std::function<void(Failure)> m_stopped;
    std::function<void(const Chunk&)> m_sink;
    // Channels and rate are declared before the ring, whose size is computed from them.
    const int m_channels;
    const int m_rate;

    // Declared before the connection: they outlive its loop thread, which posts to them.
    Relay m_started;
    Relay m_stoppedRelay;
    QObject m_drains;
    Ring m_ring;

    std::unique_ptr<Connection> m_connection;
    // The same connection, for the loop thread's callbacks, which can run before open() returns.
    Connection* m_opened = nullptr;
    std::unique_ptr<pw_stream, StreamDeleter> m_stream;
    spa_hook m_streamListener{};
    // Keyed by output and input port; dropping an entry removes that link.
    std::map<std::pair<uint32_t, uint32_t>, Proxy<pw_link>> m_links;
    spa_source* m_signal = nullptr;

    // Shared with the loop and realtime threads.
    std::atomic<bool> m_pending{false};
    // False until the stream has first paused or streamed; onProcess() ignores blocks before that.
    std::atomic<bool> m_live{false};
    std::atomic<bool> m_reported{false};
    std::atomic<bool> m_quiet{false};

    // Loop thread (or under the loop lock).
    uint32_t m_node = SPA_ID_INVALID;
    // True from a successful start to the stop; only then are links made and errors reported.
    bool m_running = false;
    QString m_failure;

    // Main thread.
    bool m_delivering = false;
    bool m_shut = false;
};

// The owner's handle on an Engine. The Engine is shared because a waiting coroutine may need it
// for a moment longer than the owner does.
class PipeWireStream final : public Stream {
public:
    explicit PipeWireStream(std::shared_ptr<Engine> engine) : m_engine(std::move(engine)) {}
    // Shuts down explicitly instead of relying on the last reference, so capture ends here even
    // while a coroutine still holds the Engine.
    ~PipeWireStream() override { m_engine->shutdown(); }

    std::optional<Failure> addOutput(std::function<void(const Chunk&)> sink) override
    {
        return m_engine->addOutput(std::move(sink));
    }
    QCoro::Task<std::optional<Failure>> startCapture() override { return m_engine->startCapture(); }
    QCoro::Task<std::optional<Failure>> stopCapture() override { return m_engine->stopCapture(); }
    void stopCaptureNow() override { m_engine->stopCaptureNow(); }

private:
    std::shared_ptr<Engine> m_engine;
};

} // namespace

// Only keeps the server's name; connections are made by content() and by a stream's start.
PipeWire::PipeWire(QString remote) : m_remote(std::move(remote)) {}

PipeWire::~PipeWire() = default;

// Uses a connection of its own for each call and closes it on return, so the result is a snapshot
// that does not follow later changes.
QCoro::Task<Outcome<Content>> PipeWire::content()
{
    Relay settled; // outlives the connection's loop thread, which wakes it
    std::string error;
    auto connection = Connection::open(m_remote, error, [&settled](Connection& connection) {
        connection.onSettled = [&settled] { wake(&settled); };
        connection.onLost = [&settled] { wake(&settled); };
    });
    if (!connection)
        co_return unreachable(error);

    // Woken when the graph has settled or the server is lost; the checks below tell these apart
    // from a timeout.
    const auto answered = co_await qCoro(&settled, &Relay::finished, answerTime);

    // Declared after the connection and so released before it, as halt() must not run under the
    // lock.
    Locked lock(*connection);
    if (!connection->lost.empty())
        co_return unreachable(connection->lost);
    if (!answered || !connection->settled)
        co_return Failure{QStringLiteral("The PipeWire audio service did not answer in time."), 0};

    Content content;
    content.displays.append(displayOf(*connection));
    std::set<qint32> listed;
    for (const auto& [id, node] : connection->graph.nodes) {
        const std::optional<qint32> owner = connection->graph.owner(*node);
        content.windows.append(Window{owner});
        // Two streams of process 1234 give two windows but one application, named after the stream
        // with the lower id. A stream without a known owner is listed as a window only.
        if (owner && listed.insert(*owner).second)
            content.applications.append(App{*owner, connection->graph.name(*node)});
    }
    co_return content;
}

std::unique_ptr<Stream> PipeWire::stream(const Filter& filter, const Configuration& configuration,
                                         std::function<void(Failure)> stopped)
{
    // Nothing connects yet: the Engine only stores its settings until startCapture().
    return std::make_unique<PipeWireStream>(
        std::make_shared<Engine>(m_remote, filter, configuration, std::move(stopped)));
}

#include "pipewire.moc"
