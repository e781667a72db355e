/*
 * Passes audio chunks from the thread that appends them to the worker that takes them, under one
 * mutex. The queued count equals the sum of the chunks held, so each step that changes the queue
 * adjusts both under the same lock. Waiting takers are woken by new audio and by its end.
 */
#include "listening/speech.h"

#include <iterator>
#include <mutex>

void Request::append(const Chunk& chunk)
{
    if (chunk.samples.isEmpty())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_received += static_cast<std::size_t>(chunk.samples.size());
        m_chunks.push_back(chunk.samples);
        m_queued += static_cast<std::size_t>(chunk.samples.size());
        trim();
    }
    m_wake.notify_all();
}

void Request::trim()
{
    // Whole chunks go, and the last one stays even if it alone exceeds the capacity.
    while (m_queued > capacity && m_chunks.size() > 1) {
        m_queued -= static_cast<std::size_t>(m_chunks.front().size());
        m_chunks.pop_front();
    }
}

void Request::giveBack(QVector<qint16> samples)
{
    if (samples.isEmpty())
        return;
    {
        std::lock_guard lock(m_mutex);
        // These samples were counted as received when first appended. Nothing is trimmed here, as
        // that would drop this very chunk first.
        m_queued += static_cast<std::size_t>(samples.size());
        m_chunks.push_front(std::move(samples));
    }
    m_wake.notify_all();
}

void Request::handOver(Request& next)
{
    if (&next == this)
        return;
    {
        // Takes both locks without risk of deadlock, even if two requests hand over to each other
        // at once.
        std::scoped_lock locks(m_mutex, next.m_mutex);
        if (m_chunks.empty())
            return;
        next.m_chunks.insert(next.m_chunks.begin(), std::make_move_iterator(m_chunks.begin()),
                             std::make_move_iterator(m_chunks.end()));
        next.m_queued += m_queued;
        next.m_received += m_queued;
        next.trim();
        m_chunks.clear();
        m_queued = 0;
    }
    next.m_wake.notify_all();
}

void Request::endAudio()
{
    {
        std::lock_guard lock(m_mutex);
        m_ended = true;
    }
    m_wake.notify_all();
}

Request::Next Request::take(QVector<qint16>& into, std::stop_token stop,
                            std::chrono::milliseconds patience)
{
    std::unique_lock lock(m_mutex);
    const bool woken =
        m_wake.wait_for(lock, stop, patience, [this] { return !m_chunks.empty() || m_ended; });
    // Checked before the queue, so that a stopped task leaves the waiting audio in place for
    // handOver().
    if (stop.stop_requested())
        return Next::ended;
    if (!woken)
        return Next::idle;
    // Audio queued before endAudio() is still delivered; the end shows only once the queue is
    // empty.
    if (m_chunks.empty())
        return Next::ended;
    into = std::move(m_chunks.front());
    m_chunks.pop_front();
    m_queued -= static_cast<std::size_t>(into.size());
    return Next::audio;
}

std::size_t Request::queued() const
{
    std::lock_guard lock(m_mutex);
    return m_queued;
}

std::size_t Request::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}
