/*
 * Records one application's playback through a PipeWire stream of its own and hands it on as mono
 * chunks. The stream's process callback mixes each buffer down into a ring and signals the loop;
 * the loop queues a drain to the main thread, which passes the samples to the sink. State changes,
 * graph changes and a lost connection arrive as loop callbacks that wake a waiting open(), call
 * reconcile() or report a failure. The sink must be set before open(). closeNow() ends the flow
 * but keeps the connection, while shutdown() takes everything down and wakes whoever still waits.
 */
#include "listening/pipewire/appcapture.h"

#include <QCoroSignal>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

namespace pipewire {

// The ring has room for four seconds of mono samples, which bounds how long the main thread may be
// held up before audio is lost.
AppCapture::AppCapture(QString remote, App application, AudioServer server,
                       std::function<void(Failure)> stopped)
    : m_remote(std::move(remote)), m_application(std::move(application)),
      m_server(std::move(server)), m_stopped(std::move(stopped)),
      m_ring(std::size_t(audio::samples(std::chrono::seconds(4)))), m_follower(m_application.pid)
{
}

AppCapture::~AppCapture()
{
    shutdown();
}

std::optional<Failure> AppCapture::deliverTo(std::function<void(const Chunk&)> sink)
{
    if (m_sink)
        return Failure{QStringLiteral("The capture stream already has an audio output."), 0};
    m_sink = std::move(sink);
    return std::nullopt;
}

void AppCapture::watchFeed(std::function<void(bool fed)> watcher)
{
    m_watcher = std::move(watcher);
}

QCoro::Task<std::optional<Failure>> AppCapture::open()
{
    if (m_connection || m_waits->shut)
        co_return Failure{QStringLiteral("This capture stream has already been used."), 0};
    if (!m_sink)
        co_return Failure{QStringLiteral("The capture stream has no audio output."), 0};

    std::string error;
    m_connection = Connection::open(m_remote, error, [this](Connection& connection) {
        // The loop thread may call back before Connection::open() returns and m_connection is set.
        m_opened = &connection;
        connection.onSettled = [this] { wakeStart(); };
        connection.onLost = [this] { lose(); };
        connection.graph.changed = [this] { reconcile(); };
        // The event sources are made before the stream, because onProcess() signals through one of
        // them as soon as audio flows.
        m_made = std::make_unique<Made>();
        m_made->signal = Source(pw_loop_add_event(connection.events(), onSignal, this),
                                SourceDeleter{connection.events()});
        m_made->recheck = Source(pw_loop_add_timer(connection.events(), onRecheck, this),
                                 SourceDeleter{connection.events()});
        makeStream(connection);
    });
    if (!m_connection)
        co_return unreachable(error);

    // This copy keeps the relays and the shut flag alive across the wait, so the resumed coroutine
    // can read the flag even when the object has been destroyed meanwhile.
    const std::shared_ptr<Waits> waits = m_waits;
    const auto answered = co_await qCoro(&waits->started, &Relay::finished, answerTime);
    if (waits->shut) // `this` may be gone
        co_return Failure{QStringLiteral("Capture was stopped before it started."), 0};

    Locked lock(*m_connection);
    // The wait also ends early on a lost connection or a stream error, so those causes are looked
    // at before the general timeout message.
    if (!m_connection->lost.empty())
        co_return unreachable(m_connection->lost);
    if (!m_failure.isEmpty())
        co_return Failure{QStringLiteral("The capture stream could not start (%1).").arg(m_failure),
                          0};
    if (!answered || !ready())
        co_return Failure{
            QStringLiteral("The PipeWire audio service did not start the capture in time."), 0};
    // An empty id skips this comparison.
    if (!m_server.id.isEmpty() && serverOf(*m_connection) != m_server)
        co_return Failure{
            QStringLiteral(
                "The PipeWire audio service was restarted; list the applications again."),
            0};
    m_delivering = true;
    m_running = true;
    // Graph changes up to here came while m_running was still false, so the graph as it stands now
    // is gone through once more.
    reconcile();
    co_return std::nullopt;
}

QCoro::Task<std::optional<Failure>> AppCapture::close()
{
    closeNow();
    if (!m_connection || m_waits->shut)
        co_return std::nullopt;
    {
        Locked lock(*m_connection);
        if (!m_connection->lost.empty())
            co_return std::nullopt;
        // The server handles requests in order, so the answer carrying this number shows that it
        // has got past the disconnect sent by closeNow(). The handler is set under the same lock,
        // before the answer can be dispatched.
        const int seq = pw_core_sync(m_connection->core.get(), PW_ID_CORE, 0);
        m_connection->onDone = [this, seq](int done) {
            if (done == seq)
                wake(&m_waits->stopped);
        };
    }
    const std::shared_ptr<Waits> waits = m_waits;
    co_await qCoro(&waits->stopped, &Relay::finished, answerTime);
    co_return std::nullopt;
}

void AppCapture::closeNow()
{
    // Cleared before anything else, so that a drain already queued discards its samples instead of
    // calling the sink.
    m_delivering = false;
    m_quiet = true;
    if (!m_connection || m_waits->shut)
        return;
    Locked lock(*m_connection);
    m_running = false;
    m_made->links.clear();
    if (m_made->stream)
        pw_stream_disconnect(m_made->stream.get());
}

void AppCapture::shutdown()
{
    if (m_waits->shut)
        return;
    // Set before the wakes below: a coroutine that resumes sees it and leaves without touching the
    // object, and a second call returns at once.
    m_waits->shut = true;
    m_delivering = false;
    m_quiet = true;
    if (m_connection) {
        // The loop is halted first so that no callback runs while the stream and sources go; these
        // in turn go before the connection they were made on.
        m_connection->halt();
        m_made.reset();
        m_connection.reset();
        m_opened = nullptr;
    }
    wake(&m_waits->started);
    wake(&m_waits->stopped);
}

// Runs on PipeWire's realtime thread, so it must not block: it only fills the ring and signals the
// loop.
void AppCapture::onProcess(void* data)
{
    auto* self = static_cast<AppCapture*>(data);
    pw_stream* stream = self->m_made->stream.get();
    pw_buffer* buffer = pw_stream_dequeue_buffer(stream);
    if (!buffer)
        return;
    spa_data& block = buffer->buffer->datas[0];
    if (block.data && block.chunk && self->m_live.load(std::memory_order_relaxed)) {
        // Offset and size are clamped to the mapped block. With maxsize 4096, offset 4000 and size
        // 400, only 96 bytes are read, which is 24 stereo frames of 4 bytes.
        const uint32_t offset = std::min(block.chunk->offset, block.maxsize);
        const uint32_t size = std::min(block.chunk->size, block.maxsize - offset);
        const auto* samples =
            reinterpret_cast<const qint16*>(static_cast<const char*>(block.data) + offset);
        // Two channels come in; mono is their mean.
        const std::size_t frames = size / (2 * sizeof(qint16));
        // The sum is formed in int, so two samples of 32767 give 65534 and then 32767 without
        // overflowing 16 bits.
        const std::size_t kept = self->m_ring.push(frames, [samples](std::size_t index) {
            return qint16((int(samples[2 * index]) + int(samples[2 * index + 1])) / 2);
        });
        // One signal is enough until drain() clears the flag, however many buffers arrive in
        // between.
        if (kept > 0 && !self->m_pending.exchange(true))
            pw_loop_signal_event(self->m_opened->events(), self->m_made->signal.get());
    }
    // Handed back on every path, also when nothing was read, or the stream would run out of
    // buffers.
    pw_stream_queue_buffer(stream, buffer);
}

void AppCapture::onSignal(void* data, uint64_t)
{
    // Loop thread: hand the drain to the main thread.
    auto* self = static_cast<AppCapture*>(data);
    // With m_drains as the context object, a queued call is dropped if that object is destroyed
    // before it runs.
    QMetaObject::invokeMethod(
        &self->m_drains, [self] { self->drain(); }, Qt::QueuedConnection);
}

void AppCapture::onRecheck(void* data, uint64_t)
{
    static_cast<AppCapture*>(data)->reconcile();
}

void AppCapture::onState(void* data, pw_stream_state, pw_stream_state state, const char* error)
{
    auto* self = static_cast<AppCapture*>(data);
    switch (state) {
    case PW_STREAM_STATE_ERROR:
        self->m_failure = QString::fromUtf8(error ? error : "unknown error");
        // Before open() has succeeded the error is returned by open() itself; afterwards it can
        // only go out through the callback.
        if (self->m_running)
            self->report(QStringLiteral("Audio capture stopped: %1.").arg(self->m_failure));
        self->wakeStart();
        break;
    case PW_STREAM_STATE_PAUSED:
    case PW_STREAM_STATE_STREAMING:
        self->m_node = pw_stream_get_node_id(self->m_made->stream.get());
        self->m_live.store(true);
        self->reconcile();
        self->wakeStart();
        break;
    case PW_STREAM_STATE_UNCONNECTED:
    case PW_STREAM_STATE_CONNECTING:
        break;
    }
}

void AppCapture::makeStream(Connection& connection)
{
    static constexpr pw_stream_events streamEvents = [] {
        pw_stream_events events{};
        events.version = PW_VERSION_STREAM_EVENTS;
        events.state_changed = onState;
        events.process = onProcess;
        return events;
    }();

    // Never linked by the session manager: only the links made here feed this stream, so it
    // cannot fall back to a microphone or to another application.
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE,
        "Communication", PW_KEY_NODE_NAME, "murmurline-capture", PW_KEY_NODE_DESCRIPTION,
        "Murmurline meeting audio", PW_KEY_NODE_AUTOCONNECT, "false", PW_KEY_NODE_DONT_RECONNECT,
        "true", PW_KEY_NODE_WANT_DRIVER, "true", nullptr);
    m_made->stream.reset(pw_stream_new(connection.core.get(), "Murmurline capture", props));
    if (!m_made->stream) {
        m_failure = QString::fromUtf8(std::strerror(errno));
        return;
    }
    pw_stream_add_listener(m_made->stream.get(), m_made->streamListener.get(), &streamEvents, this);

    // Two channels in: the downmix to mono is ours.
    uint8_t space[1024];
    // The format is built inside this stack buffer, so the buffer has to last until
    // pw_stream_connect() has returned.
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, space, sizeof(space));
    const spa_pod* params[] = {rawFormat(builder, uint32_t(audio::sampleRate), 2)};
    const int result = pw_stream_connect(
        m_made->stream.get(), PW_DIRECTION_INPUT, PW_ID_ANY,
        pw_stream_flags(PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS), params, 1);
    if (result < 0)
        m_failure = QString::fromUtf8(spa_strerror(result));
}

bool AppCapture::ready() const
{
    // The two conditions come from separate events in no fixed order, so each event calls
    // wakeStart(), which tests both.
    return m_opened->settled && m_node != SPA_ID_INVALID;
}

void AppCapture::wakeStart()
{
    if (!m_failure.isEmpty() || !m_opened->lost.empty() || ready())
        wake(&m_waits->started);
}

void AppCapture::lose()
{
    // The server went away.
    wakeStart();
    if (m_running)
        report(QStringLiteral("The PipeWire audio service went away (%1).")
                   .arg(QString::fromStdString(m_opened->lost)));
}

void AppCapture::report(const QString& description)
{
    // At most once, and never after stop.
    if (m_quiet.load() || m_reported.exchange(true))
        return;
    m_stopped(Failure{description, 0});
}

void AppCapture::drain()
{
    // Cleared before the ring is read: samples pushed during the read then raise a new signal.
    // Cleared afterwards, they could lie in the ring until a later buffer came.
    m_pending.store(false);
    if (!m_delivering) {
        m_ring.discard();
        return;
    }
    Chunk chunk;
    const Ring::Taken taken = m_ring.take(chunk.samples);
    // A drain may find nothing, when the one before it already took the samples that raised its
    // signal. A loss without samples is still passed on.
    if (taken.count == 0 && taken.dropped == 0)
        return;
    chunk.dropped = qsizetype(taken.dropped);
    m_sink(chunk);
}

} // namespace pipewire
