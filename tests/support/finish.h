#pragma once

#include <QCoroTask>
#include <optional>
#include <utility>

// Runs the event loop until the task has finished; its result. QCoro::waitFor does the waiting;
// QCoro 0.8's waitFor default-constructs the result first, which an Outcome cannot be, so the
// result travels in an optional.
template <typename T> T finish(QCoro::Task<T> task)
{
    auto held = [](QCoro::Task<T> task) -> QCoro::Task<std::optional<T>> {
        co_return co_await std::move(task);
    };
    return *QCoro::waitFor(held(std::move(task)));
}
