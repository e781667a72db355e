#pragma once

#include <QtGlobal>
#include <string>

namespace pipewire {

// What the kernel says about other processes: facts that no playback stream can forge about
// itself. An interface, so that the graph's rules can be tested on recorded registry events.
class Kernel {
public:
    virtual ~Kernel() = default;

    // The process that answers on the PulseAudio socket (pipewire-pulse), as the socket's peer
    // credentials give it; 0 when none answers.
    virtual qint32 pulseServer() = 0;
    // How many of process `pid`'s Unix sockets are connected to a socket that process `server`
    // holds.
    virtual int connections(qint32 pid, qint32 server) = 0;
    // The executable that the process runs; empty when it cannot be read (it has ended, or it
    // belongs to another user).
    virtual std::string executable(qint32 pid) = 0;
    // Whether the process has ended: gone, or only its zombie left for the parent to collect.
    virtual bool exited(qint32 pid) = 0;
    // The process's id as it sees itself: in a sandbox with a process namespace of its own (as
    // Flatpak gives) another number than ours; `pid` itself when not, or when it cannot be read.
    virtual qint32 innermost(qint32 pid) = 0;
};

// The running system's kernel, through /proc, the PulseAudio socket and socket diagnostics.
class SystemKernel final : public Kernel {
public:
    qint32 pulseServer() override;
    int connections(qint32 pid, qint32 server) override;
    std::string executable(qint32 pid) override;
    bool exited(qint32 pid) override;
    qint32 innermost(qint32 pid) override;

private:
    qint32 m_pulseServer = 0;
};

} // namespace pipewire
