/*
 * Turns a recognizer's callbacks into a result another thread can wait for. The handler records
 * partials until a final result or an error arrives, then stores the end and wakes wait(); one
 * mutex guards all fields.
 */
#include "taskend.h"

ResultHandler TaskEnd::handler()
{
    // The callback captures `this`, so the TaskEnd must outlive the task that holds it.
    return [this](std::optional<Recognition> result, std::optional<SpeechFailure> error) {
        std::lock_guard lock(m_mutex);
        if (m_ended)
            return;
        const auto now = Clock::now();
        if (result && !result->isFinal) {
            if (!m_firstPartial)
                m_firstPartial = now;
            m_lastPartial = result->text;
        }
        // A partial result without an error stops here; a call with an error ends the task even if
        // it carries a partial.
        if (!error && !(result && result->isFinal))
            return;
        m_ended = true;
        m_end = now;
        m_text = result ? result->text : QString();
        m_error = error ? std::optional(error->kind) : std::nullopt;
        m_done.notify_all();
    };
}

void TaskEnd::wait()
{
    std::unique_lock lock(m_mutex);
    // The predicate covers spurious wakeups and a task that ended before wait() was called.
    m_done.wait(lock, [this] { return m_ended; });
}

bool TaskEnd::ended() const
{
    std::lock_guard lock(m_mutex);
    return m_ended;
}

QString TaskEnd::text() const
{
    std::lock_guard lock(m_mutex);
    return m_text;
}

std::optional<SpeechError> TaskEnd::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

std::optional<TaskEnd::Clock::time_point> TaskEnd::firstPartial() const
{
    std::lock_guard lock(m_mutex);
    return m_firstPartial;
}

QString TaskEnd::lastPartial() const
{
    std::lock_guard lock(m_mutex);
    return m_lastPartial;
}

TaskEnd::Clock::time_point TaskEnd::end() const
{
    std::lock_guard lock(m_mutex);
    return m_end;
}
