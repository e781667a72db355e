/*
 * Plays mono 16-bit audio, pulled from a caller's callback, through a PipeWire stream announced
 * under a given application name and process id. start() sets up the loop and stream before
 * running the loop's thread; PipeWire then requests audio through onProcess until stop() or the
 * destructor ends it. The callback runs on a real-time thread, so it must not block.
 */
#include "playback.h"

#include <algorithm>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

Playback::Playback(QByteArray name, QByteArray application, qint32 pid, int rate, Fill fill)
    : m_name(std::move(name)), m_application(std::move(application)), m_pid(pid), m_rate(rate),
      m_fill(std::move(fill))
{
}

Playback::~Playback()
{
    stop();
}

bool Playback::start()
{
    // Static because the stream keeps a pointer to this table, not a copy.
    static constexpr pw_stream_events events = [] {
        pw_stream_events table{};
        table.version = PW_VERSION_STREAM_EVENTS;
        table.process = onProcess;
        return table;
    }();
    pw_init(nullptr, nullptr);
    m_loop = pw_thread_loop_new(m_name.constData(), nullptr);
    if (!m_loop)
        return false;
    pw_thread_loop_lock(m_loop);
    const QByteArray pid = QByteArray::number(m_pid);
    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY,
                                             "Playback", PW_KEY_APP_NAME, m_application.constData(),
                                             PW_KEY_APP_PROCESS_ID, pid.constData(), nullptr);
    // The stream takes ownership of props, and hands `this` back to onProcess as its data.
    m_stream = pw_stream_new_simple(pw_thread_loop_get_loop(m_loop), m_name.constData(), props,
                                    &events, this);
    uint8_t space[1024];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, space, sizeof(space));
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_S16;
    info.rate = uint32_t(m_rate);
    info.channels = 1;
    info.position[0] = SPA_AUDIO_CHANNEL_MONO;
    const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    // A missing stream counts as a failed connect; whatever was created stays set for stop() to
    // release.
    const int result = m_stream ? pw_stream_connect(m_stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                                                    pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT |
                                                                    PW_STREAM_FLAG_MAP_BUFFERS |
                                                                    PW_STREAM_FLAG_RT_PROCESS),
                                                    params, 1)
                                : -1;
    pw_thread_loop_unlock(m_loop);
    return result >= 0 && pw_thread_loop_start(m_loop) >= 0;
}

void Playback::stop()
{
    if (!m_loop)
        return;
    // Stopped without the loop's lock held, as the thread may need it to finish; the stream then
    // goes before its loop.
    pw_thread_loop_stop(m_loop);
    if (m_stream)
        pw_stream_destroy(m_stream);
    pw_thread_loop_destroy(m_loop);
    // Cleared so that the destructor's stop() does nothing after an explicit one.
    m_loop = nullptr;
    m_stream = nullptr;
}

void Playback::onProcess(void* data)
{
    auto* self = static_cast<Playback*>(data);
    pw_buffer* buffer = pw_stream_dequeue_buffer(self->m_stream);
    if (!buffer)
        return;
    spa_data& block = buffer->buffer->datas[0];
    auto* samples = static_cast<qint16*>(block.data);
    if (samples) {
        uint32_t frames = block.maxsize / sizeof(qint16);
        // Zero means no suggested amount, so the whole buffer is filled. With 8192 bytes and 1024
        // requested, 4096 frames become 1024, and the chunk size 2048 bytes.
        if (buffer->requested)
            frames = std::min(frames, uint32_t(buffer->requested));
        self->m_fill(samples, frames);
        block.chunk->offset = 0;
        block.chunk->stride = sizeof(qint16);
        block.chunk->size = frames * sizeof(qint16);
    }
    // Queued even when nothing was filled, or the stream would lose the buffer.
    pw_stream_queue_buffer(self->m_stream, buffer);
}
