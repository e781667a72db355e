#include "listening/pipewire/pipewire.h"

#include "listening/pipewire/appcapture.h"
#include "listening/pipewire/connection.h"
#include "listening/pipewire/relay.h"
#include "listening/pipewire/stream.h"

#include <QCoroSignal>
#include <set>

using namespace pipewire;

PipeWire::PipeWire(QString remote) : m_remote(std::move(remote)) {}

PipeWire::~PipeWire() = default;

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

    const auto answered = co_await qCoro(&settled, &Relay::finished, answerTime);

    Locked lock(*connection);
    if (!connection->lost.empty())
        co_return unreachable(connection->lost);
    if (!answered || !connection->settled)
        co_return Failure{QStringLiteral("The PipeWire audio service did not answer in time."), 0};

    Content content;
    content.displays.append(displayOf(*connection));
    const std::map<uint32_t, Owner> owned = owners(connection->graph, connection->kernel);
    std::set<qint32> listed;
    for (const auto& [id, node] : connection->graph.nodes) {
        const auto owner = owned.find(id);
        if (owner == owned.end()) {
            content.windows.append(Window{std::nullopt});
            continue;
        }
        content.windows.append(Window{owner->second.pid});
        if (listed.insert(owner->second.pid).second)
            content.applications.append(App{owner->second.pid, owner->second.name});
    }
    co_return content;
}

std::unique_ptr<Stream> PipeWire::stream(const Filter& filter, const Configuration& configuration,
                                         std::function<void(Failure)> stopped)
{
    return std::make_unique<PipeWireStream>(
        std::make_shared<AppCapture>(m_remote, filter, configuration, std::move(stopped)));
}
