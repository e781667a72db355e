/*
 * Answers questions about other processes from /proc, the PulseAudio socket and the kernel's
 * socket diagnostics. pulseServer() connects to the audio server's socket to learn its process id,
 * the one value kept between calls. connections() takes two process ids, reads the socket inodes
 * each holds and matches them against the kernel's table of socket peers. Nothing here reports an
 * error: what cannot be read comes back as zero, empty, false or the id that was passed in.
 */
#include "listening/pipewire/kernel.h"

#include "base/descriptor.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <map>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace pipewire {

namespace {

// The PulseAudio socket that clients of this session use: PULSE_SERVER's first local address,
// else the runtime directory's.
std::string pulseSocket()
{
    const QByteArray server = qgetenv("PULSE_SERVER");
    for (const QByteArray& entry : server.split(' ')) {
        if (entry.startsWith("unix:"))
            return entry.mid(5).toStdString();
        if (entry.startsWith('/'))
            return entry.toStdString();
    }
    // A PULSE_SERVER that holds only other kinds of address, such as "tcp:host", gives no path:
    // its clients do not use the runtime directory's socket, so falling through would find the
    // wrong server.
    if (!server.trimmed().isEmpty())
        return {};
    if (const QByteArray runtime = qgetenv("PULSE_RUNTIME_PATH"); !runtime.isEmpty())
        return runtime.toStdString() + "/native";
    if (const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR"); !runtime.isEmpty())
        return runtime.toStdString() + "/pulse/native";
    return {};
}

// The inodes of the sockets among a process's open files.
std::set<uint32_t> sockets(qint32 pid)
{
    std::set<uint32_t> found;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* directory = ::opendir(folder.c_str());
    if (!directory)
        return found;
    while (const dirent* entry = ::readdir(directory)) {
        char target[64] = {};
        const std::string path = folder + "/" + entry->d_name;
        // readlink() adds no terminator; leaving the last byte of the zeroed buffer alone keeps
        // `target` a valid string for sscanf(). Longer file names are cut short, which does no
        // harm as only socket links matter.
        const ssize_t length = ::readlink(path.c_str(), target, sizeof(target) - 1);
        // Also passes over "." and "..", which are not links.
        if (length <= 0)
            continue;
        unsigned long inode = 0;
        // A link to "socket:[48213]" yields 48213. The socket diagnostics give inodes as 32-bit
        // numbers, hence the narrowing, so that both sides compare equal.
        if (std::sscanf(target, "socket:[%lu]", &inode) == 1)
            found.insert(uint32_t(inode));
    }
    ::closedir(directory);
    return found;
}

// Every Unix socket's peer, by inode, as the kernel's socket diagnostics list them.
std::map<uint32_t, uint32_t> peers()
{
    std::map<uint32_t, uint32_t> result;
    Descriptor socket(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (socket.get() < 0)
        return result;
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } message{};
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // A dump lists all matching sockets instead of looking up one; the answer is a series of
    // messages closed by NLMSG_DONE.
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = AF_UNIX;
    // All state bits are set, so no socket is filtered out by its state.
    message.request.udiag_states = ~0u;
    message.request.udiag_show = UDIAG_SHOW_PEER;
    if (::send(socket.get(), &message, sizeof(message), 0) < 0)
        return result;

    std::vector<char> buffer(32768);
    for (;;) {
        const ssize_t length = ::recv(socket.get(), buffer.data(), buffer.size(), 0);
        // A failed read ends the listing with the peers gathered so far.
        if (length <= 0)
            return result;
        auto* header = reinterpret_cast<nlmsghdr*>(buffer.data());
        for (int left = int(length); NLMSG_OK(header, left); header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_type == NLMSG_DONE || header->nlmsg_type == NLMSG_ERROR)
                return result;
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY)
                continue;
            const auto* entry = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
            // What remains after the netlink header and the fixed part is attributes: a message of
            // 40 bytes, less 16 and 16, leaves 8, room for one attribute with a 4-byte header and
            // a 4-byte inode.
            int attributes = int(header->nlmsg_len - NLMSG_LENGTH(sizeof(*entry)));
            for (auto* attribute = reinterpret_cast<const rtattr*>(entry + 1);
                 RTA_OK(attribute, attributes); attribute = RTA_NEXT(attribute, attributes)) {
                // A socket without a peer, such as a listening one, carries no such attribute and
                // gets no entry.
                if (attribute->rta_type == UNIX_DIAG_PEER &&
                    RTA_PAYLOAD(attribute) >= sizeof(uint32_t)) {
                    uint32_t peer = 0;
                    std::memcpy(&peer, RTA_DATA(attribute), sizeof(peer));
                    result[entry->udiag_ino] = peer;
                }
            }
        }
    }
}

} // namespace

qint32 SystemKernel::pulseServer()
{
    // The server seldom changes; ask again only when the one found has gone.
    if (m_pulseServer > 0 && !exited(m_pulseServer))
        return m_pulseServer;
    // Cleared first, so that each failure below returns 0 and the next call tries again.
    m_pulseServer = 0;
    const std::string path = pulseSocket();
    sockaddr_un address{};
    // The path must leave room for its terminating zero: sun_path has 108 bytes on Linux, so 107
    // characters fit.
    if (path.empty() || path.size() >= sizeof(address.sun_path))
        return 0;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    // Without blocking: a server that does not take the connection is no server.
    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.get() < 0 ||
        ::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return 0;
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    // The kernel gives 0 as the id of a peer that our process namespace cannot see; that counts as
    // no server.
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
        credentials.pid > 0)
        m_pulseServer = qint32(credentials.pid);
    return m_pulseServer;
}

int SystemKernel::connections(qint32 pid, qint32 server)
{
    const std::set<uint32_t> mine = sockets(pid);
    // Without sockets there can be no connection, which saves reading the server's files and the
    // whole peer table.
    if (mine.empty())
        return 0;
    const std::set<uint32_t> theirs = sockets(server);
    int count = 0;
    // The table holds a connection once from each end. With 100 ours and 200 the server's, 100 ->
    // 200 counts and 200 -> 100 does not, so two different processes get each connection counted
    // once.
    for (const auto& [inode, peer] : peers())
        count += mine.count(inode) && theirs.count(peer) ? 1 : 0;
    return count;
}

std::string SystemKernel::executable(qint32 pid)
{
    char target[4096] = {};
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t length = ::readlink(link.c_str(), target, sizeof(target) - 1);
    // Once the file has been deleted or replaced on disk, the kernel appends " (deleted)" to this
    // path.
    return length > 0 ? std::string(target, std::size_t(length)) : std::string();
}

bool SystemKernel::exited(qint32 pid)
{
    // Signal 0 delivers nothing and only tests for the process. Failing with EPERM means that it
    // exists under another user, so only ESRCH counts as gone.
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the command name, which may itself hold parentheses.
    const std::size_t close = line.rfind(')');
    // In "42 (my (app)) Z 1" the last parenthesis is followed by a space and then the state, two
    // characters on. An unreadable file leaves the line empty, and the process counts as running.
    return close != std::string::npos && close + 2 < line.size() &&
           (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

qint32 SystemKernel::innermost(qint32 pid)
{
    // "NSpid:" lists the id in each process namespace from ours inwards.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("NSpid:", 0) != 0)
            continue;
        // "NSpid:\t4321\t7" gives 7; with a single id in the line, that id is the last one too.
        const std::size_t last = line.find_last_of(" \t");
        const qint32 inner = qint32(std::atol(line.c_str() + last + 1));
        return inner > 0 ? inner : pid;
    }
    return pid;
}

} // namespace pipewire
