#include "coaching/localmodel.h"

#include "coaching/chat.h"
#include "coaching/endpoint.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

// Replies may still be inside their own signal when we are done with them.
struct Later {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

QString duration(std::chrono::milliseconds span)
{
    if (span.count() % 1000 == 0)
        return QStringLiteral("%1 seconds").arg(span.count() / 1000);
    return QStringLiteral("%1 ms").arg(span.count());
}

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

// Ollama lists "llama3.2:latest" for a model pulled as "llama3.2" and accepts either name.
bool matches(const QString& listed, const QString& name)
{
    return listed == name || listed == name + QStringLiteral(":latest");
}

} // namespace

LocalModel::Settings LocalModel::settings(const QStringList& arguments,
                                          const QProcessEnvironment& environment)
{
    Settings result;
    const QString url = environment.value(QStringLiteral("MURMURLINE_MODEL_URL"));
    if (!url.isEmpty())
        result.url = url;
    const QString name = environment.value(QStringLiteral("MURMURLINE_MODEL"));
    if (!name.isEmpty())
        result.name = name;

    const std::pair<QString, QString*> options[] = {{QStringLiteral("--model-url"), &result.url},
                                                    {QStringLiteral("--model"), &result.name}};
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        for (const auto& [option, field] : options) {
            if (argument == option) {
                // A switch without a value leaves an empty one, which is then reported.
                *field = arguments.value(i + 1);
                ++i;
                break;
            }
            if (argument.startsWith(option + u'=')) {
                *field = argument.mid(option.size() + 1);
                break;
            }
        }
    }
    return result;
}

LocalModel::LocalModel(Settings settings, QObject* parent)
    : Model(parent), m_settings(std::move(settings))
{
    Outcome<QUrl> base = endpoint(m_settings.url);
    if (!base) {
        m_refusal = base.failure().description;
        std::fprintf(stderr, "%s\n", m_refusal.toLocal8Bit().constData());
        std::fflush(stderr);
        return;
    }
    m_base = std::move(base).value();

    m_network = new QNetworkAccessManager(this);
    // A proxy or a redirect could carry the prompt off this computer.
    m_network->setProxy(QNetworkProxy::NoProxy);
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);

    m_timer.setInterval(m_settings.interval);
    connect(&m_timer, &QTimer::timeout, this, &LocalModel::probe);
    m_timer.start();
    probe();
}

LocalModel::~LocalModel()
{
    // Waiting suggestions resume here with a failure, while the members still exist.
    m_closing = true;
    m_timer.stop();
    if (m_network) {
        const QList<QNetworkReply*> replies = m_network->findChildren<QNetworkReply*>();
        for (QNetworkReply* reply : replies)
            reply->abort();
    }
}

bool LocalModel::available() const
{
    return m_available;
}

QString LocalModel::refusal() const
{
    return m_refusal;
}

QNetworkReply* LocalModel::get(const QString& path, std::chrono::milliseconds timeout)
{
    QNetworkRequest request(below(*m_base, path));
    request.setTransferTimeout(int(timeout.count()));
    return m_network->get(request);
}

void LocalModel::probe()
{
    // A slow server gets no second probe while the first is still out.
    if (m_probing)
        return;
    QNetworkReply* reply = get(QStringLiteral("/models"), m_settings.probe);
    m_probing = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { settle(reply); });
}

void LocalModel::settle(QNetworkReply* reply)
{
    reply->deleteLater();
    m_probing = nullptr;
    if (m_closing)
        return;

    bool answer = false;
    m_listed.clear();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status / 100 == 2) {
        if (const std::optional<QStringList> ids = chat::models(reply->readAll())) {
            m_listed = ids->value(0);
            if (m_settings.name.isEmpty())
                answer = !ids->isEmpty();
            else
                answer = std::any_of(ids->begin(), ids->end(), [this](const QString& id) {
                    return matches(id, m_settings.name);
                });
        }
    }
    if (answer == m_available)
        return;
    m_available = answer;
    emit availableChanged();
}

QCoro::Task<Outcome<QByteArray>> LocalModel::exchange(QNetworkReply* raw,
                                                      std::shared_ptr<Cancellation> cancellation,
                                                      std::chrono::milliseconds limit)
{
    const std::unique_ptr<QNetworkReply, Later> reply(raw);
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, raw, &QNetworkReply::abort);
    timer.start(limit);
    if (cancellation)
        connect(cancellation.get(), &Cancellation::requested, raw, &QNetworkReply::abort);

    co_await raw;

    const bool cancelled = (cancellation && cancellation->cancelled()) || m_closing;
    // Besides the timer, a request's own transfer time-out also ends in OperationCanceledError.
    const bool timedOut =
        !timer.isActive() || (raw->error() == QNetworkReply::OperationCanceledError && !cancelled);
    timer.stop();
    const QString where = m_base->toDisplayString();
    if (cancelled)
        co_return Failure{QStringLiteral("The request to the local model server was cancelled.")};
    if (timedOut)
        co_return Failure{QStringLiteral("The local model server at %1 did not answer within %2.")
                              .arg(where, duration(limit))};

    const QByteArray body = raw->readAll();
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() / 100 != 2) {
        QString message = chat::error(body);
        if (message.isEmpty())
            message = raw->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        co_return Failure{QStringLiteral("The local model server answered %1: %2")
                              .arg(status.toInt())
                              .arg(message),
                          status.toInt()};
    }
    if (raw->error() == QNetworkReply::NoError)
        co_return body;
    if (reachability(raw->error()))
        co_return Failure{QStringLiteral("The local model server at %1 could not be reached (%2).")
                              .arg(where, raw->errorString())};
    co_return Failure{
        QStringLiteral("The local model server at %1 failed: %2").arg(where, raw->errorString())};
}

QCoro::Task<Outcome<Cards>> LocalModel::suggest(QString text, QString brief,
                                                std::shared_ptr<Cancellation> cancellation)
{
    if (!m_base)
        co_return Failure{m_refusal};
    const Failure cancelled{QStringLiteral("The request to the local model server was cancelled.")};
    if (cancellation && cancellation->cancelled())
        co_return cancelled;

    QString model = m_settings.name.isEmpty() ? m_listed : m_settings.name;
    if (model.isEmpty()) {
        // No name and no listing yet: ask the server which models it has.
        const Outcome<QByteArray> listing = co_await exchange(
            get(QStringLiteral("/models"), m_settings.probe), cancellation, m_settings.probe);
        if (!listing)
            co_return listing.failure();
        if (m_closing)
            co_return cancelled;
        const std::optional<QStringList> ids = chat::models(listing.value());
        if (!ids || ids->isEmpty())
            co_return Failure{QStringLiteral("The local model server at %1 lists no models; pull "
                                             "or load one, or name one with --model.")
                                  .arg(m_base->toDisplayString())};
        model = ids->first();
    }

    QNetworkRequest request(below(*m_base, QStringLiteral("/chat/completions")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const Outcome<QByteArray> body =
        co_await exchange(m_network->post(request, chat::request(model, text, brief)), cancellation,
                          m_settings.timeout);
    if (!body)
        co_return body.failure();
    co_return chat::answer(body.value());
}
