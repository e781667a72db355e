#pragma once

#include "base/cancellation.h"
#include "base/outcome.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <chrono>
#include <memory>

class QNetworkReply;

// How much of one answer is read, and how long the whole request may take.
struct Bounds {
    qint64 size;
    std::chrono::milliseconds time;
};

// The codes of the failures that exchange() makes itself, beside the HTTP statuses of a server's
// error answers: no answer within the time bound, and an answer over the size bound.
constexpr int tooLate = -1;
constexpr int tooLarge = -2;

// One request to the local model server, its body read as it arrives so that no more than
// bounds.size bytes are ever held: an answer that is declared or grows larger is aborted and
// refused. The time bound covers the whole request, however slowly the bytes trickle in. Either
// cancellation aborts it too. The body of a 2xx answer, or a failure with a sentence fit to show
// (`where` names the server in it). The reply is deleted once it is done.
QCoro::Task<Outcome<QByteArray>> exchange(QNetworkReply* reply, Bounds bounds, QString where,
                                          std::shared_ptr<Cancellation> cancellation,
                                          std::shared_ptr<Cancellation> closing);

// "256 KB", "2 seconds", "300 ms": bounds as descriptions give them.
QString size(qint64 bytes);
QString duration(std::chrono::milliseconds span);
