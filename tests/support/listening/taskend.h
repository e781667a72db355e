#pragma once

#include "listening/speech.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

// How one recognition task ended, for the tests and benchmarks that drive a recognizer directly:
// its final text or error, and when its first partial result and its end arrived. Written
// by the task's thread; the first end counts, since a task reports nothing after it.
class TaskEnd {
public:
    using Clock = std::chrono::steady_clock;

    ResultHandler handler();
    // Blocks until the task has ended.
    void wait();
    bool ended() const;

    // Once the task has ended: its final text (empty after an error) and its error (none after
    // a final result).
    QString text() const;
    std::optional<SpeechError> error() const;
    std::optional<Clock::time_point> firstPartial() const;
    // The text of the last partial result before the end; empty when there was none.
    QString lastPartial() const;
    Clock::time_point end() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_ended = false;
    std::optional<Clock::time_point> m_firstPartial;
    Clock::time_point m_end;
    QString m_text;
    QString m_lastPartial;
    std::optional<SpeechError> m_error;
};
