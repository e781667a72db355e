/*
 * Takes a snapshot over a connection opened for that one call: the coroutine waits until the loop
 * thread wakes it, then reads the graph under the loop lock. The connection goes when the call
 * ends, so none is held between snapshots. stream() only builds an AppCapture for the same remote.
 */
#include "listening/pipewire/pipewire.h"

#include "listening/pipewire/appcapture.h"
#include "listening/pipewire/connection.h"
#include "listening/pipewire/relay.h"

#include <QCoroSignal>
#include <set>

using namespace pipewire;

PipeWire::PipeWire(QString remote) : m_remote(std::move(remote)) {}

PipeWire::~PipeWire() = default;

QCoro::Task<Outcome<Snapshot>> PipeWire::snapshot()
{
    Relay settled; // outlives the connection's loop thread, which wakes it
    std::string error;
    auto connection = Connection::open(m_remote, error, [&settled](Connection& connection) {
        connection.onSettled = [&settled] { wake(&settled); };
        connection.onLost = [&settled] { wake(&settled); };
    });
    if (!connection)
        co_return unreachable(error);

    // wake() queues the signal for this thread's event loop, so an answer that comes before the
    // wait begins is not lost.
    const auto answered = co_await qCoro(&settled, &Relay::finished, answerTime);

    // Declared after the connection, so the lock is let go before the connection is destroyed.
    Locked lock(*connection);
    if (!connection->lost.empty())
        co_return unreachable(connection->lost);
    if (!answered || !connection->settled)
        co_return Failure{QStringLiteral("The PipeWire audio service did not answer in time."), 0};

    Snapshot snapshot;
    snapshot.server = serverOf(*connection);
    const std::map<uint32_t, Owner> owned = owners(connection->graph, connection->kernel);
    std::set<qint32> listed;
    for (const auto& [id, node] : connection->graph.nodes) {
        const auto owner = owned.find(id);
        if (owner == owned.end()) {
            snapshot.streams.append(PlaybackStream{std::nullopt});
            continue;
        }
        snapshot.streams.append(PlaybackStream{owner->second.pid});
        // Two streams of process 4242 append two PlaybackStreams but one App, named by the stream
        // with the lower node id.
        if (listed.insert(owner->second.pid).second)
            snapshot.applications.append(App{owner->second.pid, owner->second.name});
    }
    co_return snapshot;
}

std::unique_ptr<CaptureStream> PipeWire::stream(const App& application, const AudioServer& server,
                                                std::function<void(Failure)> stopped)
{
    return std::make_unique<AppCapture>(m_remote, application, server, std::move(stopped));
}
