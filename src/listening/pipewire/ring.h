#pragma once

#include <QVector>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

namespace pipewire {

// Samples from the realtime thread to the main thread: one producer, one consumer, no locks and
// no allocation on the producer's side. What does not fit is dropped and counted, never waited
// for: the realtime thread must not block on a slow consumer.
class Ring {
public:
    explicit Ring(std::size_t capacity) : m_samples(capacity) {}

    // What one take() handed over: the samples moved, and how many were dropped before them.
    struct Taken {
        std::size_t count = 0;
        std::size_t dropped = 0;
    };

    std::size_t capacity() const { return m_samples.size(); }

    // Producer: offers `count` samples, the one at `index` being `sample(index)`; keeps as many as
    // fit and returns that number.
    template <typename Sample> std::size_t push(std::size_t count, Sample&& sample)
    {
        const std::size_t head = m_head.load(std::memory_order_relaxed);
        const std::size_t room = capacity() - (head - m_tail.load(std::memory_order_acquire));
        const std::size_t kept = std::min(count, room);
        for (std::size_t index = 0; index < kept; ++index)
            m_samples[(head + index) % capacity()] = sample(index);
        m_head.store(head + kept, std::memory_order_release);
        if (kept < count)
            m_dropped.fetch_add(count - kept, std::memory_order_relaxed);
        return kept;
    }

    // Consumer: moves every published sample into `into` (replacing its contents).
    Taken take(QVector<qint16>& into)
    {
        const std::size_t head = m_head.load(std::memory_order_acquire);
        const std::size_t tail = m_tail.load(std::memory_order_relaxed);
        const std::size_t count = head - tail;
        into.resize(qsizetype(count));
        for (std::size_t index = 0; index < count; ++index)
            into[qsizetype(index)] = m_samples[(tail + index) % capacity()];
        m_tail.store(head, std::memory_order_release);
        return Taken{count, m_dropped.exchange(0, std::memory_order_relaxed)};
    }

    // Consumer: forgets every published sample and the dropped count.
    void discard()
    {
        m_tail.store(m_head.load(std::memory_order_acquire), std::memory_order_release);
        m_dropped.store(0, std::memory_order_relaxed);
    }

private:
    std::vector<qint16> m_samples;
    // Running totals of samples published and consumed; their difference is what is held.
    std::atomic<std::size_t> m_head{0};
    std::atomic<std::size_t> m_tail{0};
    std::atomic<std::size_t> m_dropped{0};
};

} // namespace pipewire
