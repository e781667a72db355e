#include "coaching/exchange.h"

#include "base/deletelater.h"
#include "base/text.h"
#include "coaching/chat.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <algorithm>

namespace {

bool reachability(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        return false;
    }
}

// What the network layer may hold of a reply before it is read here.
constexpr qint64 readPiece = 64 * 1024;

// Why a reply was ended early; lives with the reply, since its handlers may outlast the wait.
struct Reading {
    QByteArray body;
    bool oversized = false;
    bool late = false;
};

} // namespace

QString size(qint64 bytes)
{
    if (bytes % 1024 == 0 && bytes >= 1024)
        return QStringLiteral("%1 KB").arg(bytes / 1024);
    return QStringLiteral("%1 bytes").arg(bytes);
}

QString duration(std::chrono::milliseconds span)
{
    if (span.count() % 1000 == 0)
        return QStringLiteral("%1 seconds").arg(span.count() / 1000);
    return QStringLiteral("%1 ms").arg(span.count());
}

QCoro::Task<Outcome<QByteArray>> exchange(QNetworkReply* raw, Bounds bounds, QString where,
                                          std::shared_ptr<Cancellation> cancellation,
                                          std::shared_ptr<Cancellation> closing)
{
    // A reply may still be inside its own signal when we are done with it.
    const Later<QNetworkReply> reply(raw);
    const auto reading = std::make_shared<Reading>();
    // Without a read buffer size the network thread reads the socket as fast as the server
    // writes and queues every piece for this thread, which hands them on only once it has caught
    // up: a server that streams small chunks fills memory before the first readyRead. With one,
    // the network thread stops reading until this side has taken what it was given. Qt passes
    // the size on only to a request already handed to the network thread, which a request with
    // a body is on a later turn of the event loop; so it is set now, then, and once it is sent.
    const qint64 piece = std::min(bounds.size, readPiece);
    const auto limit = [raw, piece] { raw->setReadBufferSize(piece); };
    limit();
    QMetaObject::invokeMethod(raw, limit, Qt::QueuedConnection);
    QObject::connect(raw, &QNetworkReply::requestSent, raw, limit);

    // Aborting finishes the reply at once, which resumes this task inside the handler; so each
    // handler notes why first and touches nothing after the abort.
    const auto refuse = [raw, reading] {
        reading->oversized = true;
        reading->body.clear();
        raw->abort();
    };
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, bounds, refuse] {
        const QVariant declared = raw->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid() && declared.toLongLong() > bounds.size)
            refuse();
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, bounds, reading, refuse] {
        if (reading->oversized)
            return;
        if (reading->body.size() + raw->bytesAvailable() > bounds.size)
            refuse();
        else
            reading->body += raw->readAll();
    });
    auto* timer = new QTimer(raw);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, raw, [raw, reading] {
        reading->late = true;
        raw->abort();
    });
    timer->start(bounds.time);
    if (cancellation)
        QObject::connect(cancellation.get(), &Cancellation::requested, raw, &QNetworkReply::abort);
    if (closing)
        QObject::connect(closing.get(), &Cancellation::requested, raw, &QNetworkReply::abort);

    co_await raw;
    timer->stop();
    // What came with the end of the reply; an aborted reply is closed and holds nothing.
    if (!reading->oversized && raw->isOpen()) {
        if (reading->body.size() + raw->bytesAvailable() > bounds.size)
            reading->oversized = true;
        else
            reading->body += raw->readAll();
    }

    const bool cancelled =
        (cancellation && cancellation->cancelled()) || (closing && closing->cancelled());
    if (cancelled)
        co_return Failure{QStringLiteral("The request to the local model server was cancelled.")};
    if (reading->late)
        co_return Failure{QStringLiteral("The local model server at %1 did not answer within %2.")
                              .arg(where, duration(bounds.time)),
                          tooLate};
    if (reading->oversized)
        co_return Failure{QStringLiteral("The local model server at %1 sent an answer larger than "
                                         "%2, far more than Murmurline ever needs; it was refused.")
                              .arg(where, size(bounds.size)),
                          tooLarge};

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() / 100 != 2) {
        QString message = chat::error(reading->body);
        if (message.isEmpty())
            message =
                text::line(raw->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
        co_return Failure{QStringLiteral("The local model server answered %1: %2")
                              .arg(status.toInt())
                              .arg(message),
                          status.toInt()};
    }
    if (raw->error() == QNetworkReply::NoError)
        co_return std::move(reading->body);
    // Qt's description may quote the server's reason phrase.
    const QString why = text::line(raw->errorString());
    if (reachability(raw->error()))
        co_return Failure{QStringLiteral("The local model server at %1 could not be reached (%2).")
                              .arg(where, why)};
    co_return Failure{QStringLiteral("The local model server at %1 failed: %2").arg(where, why)};
}
