#pragma once

#include "base/cancellation.h"

#include <QPointer>
#include <chrono>
#include <coroutine>
#include <memory>

// Awaitable pause that ends after a delay or as soon as a cancellation is requested, whichever
// comes first. It always resumes from the event loop, never inside the call that began the wait,
// so a coroutine that starts with it runs none of its later steps synchronously, even for 0 ns.
class Wait {
public:
    Wait(std::chrono::nanoseconds delay, Cancellation& cancellation);

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle);
    void await_resume() const noexcept {}

    // The timer interval for a delay: rounded up to whole milliseconds so that the wait is never
    // shorter than asked, and bounded to what a timer can hold.
    static std::chrono::milliseconds interval(std::chrono::nanoseconds delay);

private:
    std::chrono::nanoseconds m_delay;
    QPointer<Cancellation> m_cancellation;
    struct State;
    // Shared so that the awaiter stays copyable; the timer lives as long as the awaiter.
    std::shared_ptr<State> m_state;
};
