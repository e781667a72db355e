#pragma once

// Runs the local model's suggestions against the fixture server and waits for their outcome.

#include "coaching/localmodel.h"
#include "support/modelserver.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

// Where a suggestion's outcome lands. It is shared so that a suggestion still running when a
// test gives up writes nowhere.
using Slot = std::shared_ptr<std::optional<Outcome<Cards>>>;

// Starts a suggestion; its outcome fills the slot.
Slot start(LocalModel& model, const QString& text, const QString& brief,
           std::shared_ptr<Cancellation> cancellation = nullptr);

// Waits for the answer with a generous bound; the event loop keeps running meanwhile, which is
// what lets the fixture server on this same thread answer at all.
std::optional<Outcome<Cards>> ask(LocalModel& model, const QString& text, const QString& brief);

LocalModel::Settings settings(const QString& url, const QString& name,
                              std::chrono::milliseconds interval = std::chrono::seconds(60));

// For messages: the failure's description, or nothing when the call succeeded.
QByteArray why(const Outcome<Cards>& outcome);

// The chat requests the server received.
QList<ModelServer::Request> posts(const ModelServer& server);

// The answer's JSON object with the three cards.
QByteArray triple(const QString& reply, const QString& question, const QString& check);

// A chat completion that carries a good card triple.
inline const QByteArray good = ModelServer::completion(
    QString::fromUtf8(triple(QStringLiteral("I can look at adding the second site."),
                             QStringLiteral("Which services does the second location need?"),
                             QStringLiteral("Second site may be a scope change"))));
