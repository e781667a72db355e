/*
 * Plays generated 16-bit samples to a PipeWire server, either as this process or under the process
 * id of a forked child. For the latter, Standin asks its child to connect to the server's socket
 * and receives the open connection as a file descriptor, over which Playback then builds its
 * client. Playback sets up loop, context, core and stream in that order and starts the loop's
 * thread last; from then on PipeWire calls onProcess(), which has the fill function write each
 * buffer. Stopping runs the other way: first the thread, then the handles.
 */
#include "support/listening/playback.h"

#include "listening/pipewire/handles.h"

#include <QFile>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <pipewire/pipewire.h>
#include <spa/pod/builder.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The server socket a PipeWire client of this environment connects to.
QByteArray serverSocket()
{
    // An absolute PIPEWIRE_REMOTE is the whole path; otherwise it is a name inside the runtime
    // folder. With only XDG_RUNTIME_DIR=/run/user/1000 set, the result is
    // /run/user/1000/pipewire-0.
    QByteArray remote = qgetenv("PIPEWIRE_REMOTE");
    if (remote.isEmpty())
        remote = "pipewire-0";
    if (remote.startsWith('/'))
        return remote;
    QByteArray folder = qgetenv("PIPEWIRE_RUNTIME_DIR");
    if (folder.isEmpty())
        folder = qgetenv("XDG_RUNTIME_DIR");
    return folder + '/' + remote;
}

// The child's whole life, in calls that are safe after fork(): for each byte read, connect and
// send the connection back; end when the parent closes its side.
[[noreturn]] void serve(int control, const sockaddr_un& address)
{
    // The parent's other files stay the parent's: a copy held here would keep its connections
    // open after it closed them.
    if (control > 3)
        ::close_range(3, unsigned(control) - 1, 0);
    ::close_range(unsigned(control) + 1, ~0u, 0);
    char request = 0;
    // A closed parent side makes read() return 0, which ends the loop and the process.
    while (::read(control, &request, 1) == 1) {
        const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int sent = -1;
        // The kernel ties a Unix connection to the process that called connect(), so the server
        // sees the child's id even after the parent has taken the descriptor over.
        if (connection >= 0 && ::connect(connection, reinterpret_cast<const sockaddr*>(&address),
                                         sizeof(address)) == 0)
            sent = connection;
        // A failure is answered too, with 0 and no descriptor, because the parent blocks until a
        // reply comes.
        char byte = sent >= 0 ? 1 : 0;
        iovec data{&byte, 1};
        alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        if (sent >= 0) {
            message.msg_control = space;
            message.msg_controllen = sizeof(space);
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(header), &sent, sizeof(int));
        }
        ::sendmsg(control, &message, MSG_NOSIGNAL);
        // The message in flight holds its own reference, so closing this copy leaves the
        // connection to the parent alone.
        if (connection >= 0)
            ::close(connection);
    }
    ::_exit(0);
}

} // namespace

Standin::Standin(QString socket)
    : m_path(socket.isEmpty() ? serverSocket() : QFile::encodeName(socket))
{
}

// Closing the control socket is what ends the child, so it comes first; waiting before that would
// block forever.
Standin::~Standin()
{
    if (m_control >= 0)
        ::close(m_control);
    if (m_pid > 0)
        ::waitpid(pid_t(m_pid), nullptr, 0);
}

// Runs once per object, since it overwrites the descriptor and the process id; Playback::start()
// looks at pid() first.
bool Standin::start()
{
    sockaddr_un address{};
    // One byte stays free for the terminating zero: a 108-byte sun_path takes at most 107
    // characters.
    if (m_path.size() >= qsizetype(sizeof(address.sun_path)))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, m_path.constData(), std::size_t(m_path.size()));
    int pair[2];
    // Sequenced packets keep each one-byte request and its reply a separate message.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    const pid_t child = ::fork();
    // The child drops its copy of the parent's end, or its read() would never see that end close.
    // serve() does not return, so the code below runs in the parent only.
    if (child == 0) {
        ::close(pair[0]);
        serve(pair[1], address);
    }
    ::close(pair[1]);
    if (child < 0) {
        ::close(pair[0]);
        return false;
    }
    m_control = pair[0];
    m_pid = qint32(child);
    return true;
}

// Blocks until the child replies. Returns a new connection that the caller owns, or -1 if the
// child is not running, is gone or could not connect.
int Standin::connect()
{
    const char request = 1;
    if (m_control < 0 || ::write(m_control, &request, 1) != 1)
        return -1;
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = space;
    message.msg_controllen = sizeof(space);
    if (::recvmsg(m_control, &message, MSG_CMSG_CLOEXEC) != 1 || byte != 1)
        return -1;
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (!header || header->cmsg_type != SCM_RIGHTS)
        return -1;
    int connection = -1;
    std::memcpy(&connection, CMSG_DATA(header), sizeof(int));
    return connection;
}

// Owned in teardown order: the stream goes before its core, the core before its context, all
// before the loop.
struct Playback::Handles {
    pipewire::Loop loop;
    pipewire::Context context;
    pipewire::Core core;
    pipewire::StreamHandle stream;
    // Declared after the stream, so it is destroyed before the stream it listens to.
    pipewire::Hook listener;
    // True only once the loop's thread has started; stop() skips stopping a thread that never ran.
    bool running = false;
};

Playback::Playback(QByteArray name, QByteArray application, int rate, Fill fill,
                   std::shared_ptr<Standin> standin, QString socket)
    : m_name(std::move(name)), m_application(std::move(application)), m_rate(rate),
      m_fill(std::move(fill)), m_standin(std::move(standin)), m_socket(std::move(socket))
{
}

Playback::~Playback()
{
    stop();
}

qint32 Playback::pid() const
{
    return m_standin ? m_standin->pid() : qint32(::getpid());
}

bool Playback::start()
{
    pw_init(nullptr, nullptr);
    stop();
    if (m_standin && m_standin->pid() == 0 && !m_standin->start())
        return false;
    // Set before the thread starts, which reads it in every process call.
    m_handles = std::make_unique<Handles>();
    // connect() may give up halfway; the reset releases whatever it had already built.
    if (!connect()) {
        m_handles.reset();
        return false;
    }
    return true;
}

bool Playback::connect()
{
    // The listener keeps a pointer to this table, so it must outlive the call.
    static constexpr pw_stream_events events = [] {
        pw_stream_events table{};
        table.version = PW_VERSION_STREAM_EVENTS;
        table.process = onProcess;
        return table;
    }();
    Handles* handles = m_handles.get();
    handles->loop.reset(pw_thread_loop_new(m_name.constData(), nullptr));
    if (!handles->loop)
        return false;
    // The client says of itself what the server records, or the graph would take it for a liar.
    const QByteArray pid = QByteArray::number(this->pid());
    handles->context.reset(
        pw_context_new(pw_thread_loop_get_loop(handles->loop.get()),
                       pw_properties_new(PW_KEY_APP_PROCESS_ID, pid.constData(), PW_KEY_APP_NAME,
                                         m_application.constData(), nullptr),
                       0));
    if (!handles->context)
        return false;
    if (m_standin) {
        const int connection = m_standin->connect();
        if (connection < 0)
            return false;
        // PipeWire takes the descriptor over here and closes it itself, on failure as well.
        handles->core.reset(pw_context_connect_fd(handles->context.get(), connection, nullptr, 0));
    } else {
        // Null properties leave the choice of server to PipeWire's own defaults.
        pw_properties* remote = nullptr;
        if (!m_socket.isEmpty())
            remote = pw_properties_new(PW_KEY_REMOTE_NAME, QFile::encodeName(m_socket).constData(),
                                       nullptr);
        handles->core.reset(pw_context_connect(handles->context.get(), remote, 0));
    }
    if (!handles->core)
        return false;
    pw_properties* props =
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                          PW_KEY_APP_NAME, m_application.constData(), nullptr);
    handles->stream.reset(pw_stream_new(handles->core.get(), m_name.constData(), props));
    if (!handles->stream)
        return false;
    pw_stream_add_listener(handles->stream.get(), handles->listener.get(), &events, this);
    uint8_t space[1024];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, space, sizeof(space));
    const spa_pod* params[] = {pipewire::rawFormat(builder, uint32_t(m_rate), 1)};
    // Mapped buffers give onProcess() a pointer to write to. The process flag has it called on
    // PipeWire's realtime thread, so the fill function should not block.
    if (pw_stream_connect(handles->stream.get(), PW_DIRECTION_OUTPUT, PW_ID_ANY,
                          pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                          PW_STREAM_FLAG_RT_PROCESS),
                          params, 1) < 0)
        return false;
    if (pw_thread_loop_start(handles->loop.get()) < 0)
        return false;
    handles->running = true;
    return true;
}

// Does nothing without handles, so start() and the destructor can call it at any time.
void Playback::stop()
{
    if (!m_handles)
        return;
    if (m_handles->running)
        pw_thread_loop_stop(m_handles->loop.get());
    m_handles.reset();
}

void Playback::onProcess(void* data)
{
    auto* self = static_cast<Playback*>(data);
    pw_stream* stream = self->m_handles->stream.get();
    pw_buffer* buffer = pw_stream_dequeue_buffer(stream);
    // No buffer is free in this cycle, so there is nothing to fill.
    if (!buffer)
        return;
    spa_data& block = buffer->buffer->datas[0];
    auto* samples = static_cast<qint16*>(block.data);
    if (samples) {
        // The buffer's capacity in frames, lowered to what the graph asks for, if it says. With
        // 8192 bytes and 1024 requested, 1024 frames or 2048 bytes are written.
        uint32_t frames = block.maxsize / sizeof(qint16);
        if (buffer->requested)
            frames = std::min(frames, uint32_t(buffer->requested));
        self->m_fill(samples, frames);
        block.chunk->offset = 0;
        block.chunk->stride = sizeof(qint16);
        block.chunk->size = frames * sizeof(qint16);
    }
    // Queued even when it had no memory to write to, since a dequeued buffer must go back to the
    // stream.
    pw_stream_queue_buffer(stream, buffer);
}

Playback::Fill repeating(QVector<qint16> samples)
{
    // The position lives in the closure, so each buffer continues where the last one ended. Three
    // samples and five frames give 0, 1, 2, 0, 1, and the next call begins with sample 2.
    return [samples = std::move(samples), position = qsizetype(0)](qint16* into,
                                                                   uint32_t frames) mutable {
        for (uint32_t index = 0; index < frames; ++index) {
            into[index] = samples.isEmpty() ? 0 : samples[position];
            // No samples means silence, and the check also keeps the remainder from dividing by
            // zero.
            position = samples.isEmpty() ? 0 : (position + 1) % samples.size();
        }
    };
}
