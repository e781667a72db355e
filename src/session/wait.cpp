#include "session/wait.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <limits>

struct Wait::State {
    QTimer timer;
    bool finished = false;
};

Wait::Wait(std::chrono::nanoseconds delay, Cancellation& cancellation)
    : m_delay(delay), m_cancellation(&cancellation)
{
}

std::chrono::milliseconds Wait::interval(std::chrono::nanoseconds delay)
{
    using std::chrono::milliseconds;
    if (delay <= std::chrono::nanoseconds::zero())
        return milliseconds::zero();
    const milliseconds longest(std::numeric_limits<int>::max());
    if (delay >= longest)
        return longest;
    return std::min(std::chrono::ceil<milliseconds>(delay), longest);
}

void Wait::await_suspend(std::coroutine_handle<> handle)
{
    m_state = std::make_shared<State>();
    State* state = m_state.get();
    state->timer.setSingleShot(true);
    state->timer.setTimerType(Qt::PreciseTimer);

    // Whichever comes first ends the wait, once. Resuming destroys this awaiter and its timer, so
    // it must not happen inside the timer's signal or inside cancel(): a queued call on the
    // application object runs it once the current event is done.
    auto finish = [state, handle] {
        if (state->finished)
            return;
        state->finished = true;
        state->timer.stop();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    };
    QObject::connect(&state->timer, &QTimer::timeout, &state->timer, finish);
    if (m_cancellation) {
        if (m_cancellation->cancelled()) {
            state->timer.start(0);
            return;
        }
        QObject::connect(m_cancellation, &Cancellation::requested, &state->timer, finish);
    }
    state->timer.start(interval(m_delay));
}
