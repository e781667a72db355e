#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace pipewire {

class Kernel;

// A registry object's properties, as the server lists them.
using Properties = std::map<std::string, std::string, std::less<>>;

// Clients, playback streams and ports of the server, kept current from its registry events:
// plain bookkeeping, without PipeWire calls. Used on the loop thread only (or under its lock).
struct Graph {
    // A client or a playback-stream node. Its full properties arrive after the registry's few,
    // once it has been bound.
    struct Object {
        Properties properties;
        bool described = false;
    };
    struct Port {
        uint32_t node = 0;
        bool output = false;
        std::string channel;
    };

    std::map<uint32_t, Object> clients;
    std::map<uint32_t, Object> nodes; // playback streams only
    std::map<uint32_t, Port> ports;
    // Runs after every change.
    std::function<void()> changed = [] {};

    // A new registry object of interface `type`; whether it is to be bound for its full
    // properties (clients and playback streams are).
    bool add(uint32_t id, std::string_view type, Properties properties);
    // The full properties of a bound object.
    void describe(uint32_t id, Properties properties);
    void remove(uint32_t id);
    void clear();
};

// The application behind a playback stream: the process that the server and the kernel vouch
// for, and the name it gives itself.
struct Owner {
    qint32 pid = 0;
    QString name;
};

// Every playback stream's owner, by node id; a stream that has none is left out.
//
// A native PipeWire client's process is the client's `pipewire.sec.pid`, which the server takes
// from the socket. A stream or client that claims another `application.process.id` (other than
// the id a sandboxed process has in its own namespace) belongs to nobody: it lies about itself.
// Streams made through the PulseAudio layer come from one client per PulseAudio connection whose
// `pipewire.sec.pid` is pipewire-pulse's, and their process id is what the PulseAudio client said
// of itself. That claim stands only as far as the kernel backs it: the claimed process must hold at
// least as many connections to pipewire-pulse as there are PulseAudio clients that claim it. A
// second client claiming the meeting application's process id thus leaves all of that process's
// PulseAudio streams without an owner rather than letting one of them in.
std::map<uint32_t, Owner> owners(const Graph& graph, Kernel& kernel);

// Which application to capture: the chosen process, or the one it restarted as. The application
// is the same when the new process gives the same name and the kernel shows it running the same
// executable; it is followed only once the old process has ended, so that a second copy running
// beside the chosen one is never heard.
class Follower {
public:
    explicit Follower(qint32 chosen) : m_followed(chosen) {}
    // The process whose streams are to be captured now; `own` is never followed.
    qint32 follow(const std::map<uint32_t, Owner>& owners, Kernel& kernel, qint32 own);

private:
    qint32 m_followed;
    QString m_name;
    std::string m_executable;
};

// The links (output port, input port) that feed the capture node `capture` from every output
// port of `pid`'s playback streams. Left channels feed the left input, right ones the right, the
// rest both.
using Links = std::set<std::pair<uint32_t, uint32_t>>;
Links feeds(const Graph& graph, const std::map<uint32_t, Owner>& owners, qint32 pid,
            uint32_t capture);
// Whether the capture node's input ports are there yet.
bool hasInputs(const Graph& graph, uint32_t capture);

} // namespace pipewire
