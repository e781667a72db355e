/*
 * Starts suggestions as detached coroutines that write their outcome into a shared slot, and waits
 * on that slot while the event loop turns. The other helpers build settings and card JSON, or read
 * back failures and chat requests.
 */
#include "suggestion.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {
// Both parameters are taken by value, so the coroutine frame keeps the task and the slot alive
// after start() has returned.
QCoro::Task<> into(QCoro::Task<Outcome<Cards>> task, Slot slot)
{
    *slot = co_await std::move(task);
}
} // namespace

Slot start(LocalModel& model, const QString& text, const QString& brief,
           std::shared_ptr<Cancellation> cancellation)
{
    Slot slot = std::make_shared<std::optional<Outcome<Cards>>>();
    into(model.suggest(text, brief, std::move(cancellation)), slot);
    return slot;
}

std::optional<Outcome<Cards>> ask(LocalModel& model, const QString& text, const QString& brief)
{
    const Slot slot = start(model, text, brief);
    // An empty result means no outcome within 20 seconds; a failed suggestion comes back as an
    // Outcome instead.
    if (!QTest::qWaitFor([&] { return slot->has_value(); }, 20000))
        return std::nullopt;
    return *slot;
}

LocalModel::Settings settings(const QString& url, const QString& name,
                              std::chrono::milliseconds interval)
{
    LocalModel::Settings result;
    result.url = url;
    result.name = name;
    result.interval = interval;
    return result;
}

QByteArray why(const Outcome<Cards>& outcome)
{
    return outcome ? QByteArray() : outcome.failure().description.toUtf8();
}

QList<ModelServer::Request> posts(const ModelServer& server)
{
    QList<ModelServer::Request> result;
    for (const ModelServer::Request& request : server.requests())
        if (request.method == "POST")
            result << request;
    return result;
}

QByteArray triple(const QString& reply, const QString& question, const QString& check)
{
    // QJsonObject sorts its keys, so the text reads check, question, reply.
    return QJsonDocument(QJsonObject{{QStringLiteral("reply"), reply},
                                     {QStringLiteral("question"), question},
                                     {QStringLiteral("check"), check}})
        .toJson(QJsonDocument::Compact);
}
