#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <optional>
#include <utility>

// Runs the event loop until the task has finished; its result.
template <typename T> T finish(QCoro::Task<T> task)
{
    std::optional<T> result;
    QEventLoop loop;
    auto done = std::move(task).then([&](T value) {
        result.emplace(std::move(value));
        loop.quit();
    });
    if (!result)
        loop.exec();
    return std::move(*result);
}
