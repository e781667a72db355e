#include "coaching/localmodel.h"

#include "coaching/chat.h"
#include "coaching/endpoint.h"
#include "coaching/engine.h"
#include "coaching/exchange.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

// Ollama lists "llama3.2:latest" for a model pulled as "llama3.2" and accepts either name.
bool matches(const QString& listed, const QString& name)
{
    return listed == name || listed == name + QStringLiteral(":latest");
}

bool lists(const QStringList& ids, const QString& name)
{
    return std::any_of(ids.begin(), ids.end(),
                       [&name](const QString& id) { return matches(id, name); });
}

// At most this many listed names are quoted in advice.
constexpr qsizetype namesShown = 8;

QString named(const QStringList& ids)
{
    QStringList quoted;
    for (const QString& id : ids.first(std::min(ids.size(), namesShown)))
        quoted << u'"' + id + u'"';
    QString result = quoted.join(QStringLiteral(", "));
    if (ids.size() > namesShown)
        result += QStringLiteral(" and %1 more").arg(ids.size() - namesShown);
    return result;
}

} // namespace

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
    connect(&m_timer, &QTimer::timeout, this, [this] { probe(); });
    m_timer.start();
    probe();
}

LocalModel::~LocalModel()
{
    // Requests still out end here with a failure, while the members still exist.
    m_timer.stop();
    m_closing->cancel();
}

bool LocalModel::available() const
{
    return m_available;
}

QString LocalModel::refusal() const
{
    return m_refusal;
}

QCoro::Task<Outcome<QByteArray>> LocalModel::list(std::shared_ptr<Cancellation> cancellation)
{
    const QNetworkRequest request(operationUrl(*m_base, QStringLiteral("/models")));
    return exchange(m_network->get(request), {answerLimit, m_settings.probe},
                    m_base->toDisplayString(), std::move(cancellation), m_closing);
}

QCoro::Task<> LocalModel::probe()
{
    // A slow server gets no second probe while the first is still out.
    if (m_probing)
        co_return;
    m_probing = true;
    const Outcome<QByteArray> body = co_await list(nullptr);
    m_probing = false;
    if (m_closing->cancelled())
        co_return;

    bool answer = false;
    m_listed.clear();
    if (body) {
        if (const std::optional<QStringList> ids = chat::models(body.value())) {
            m_listed = ids->value(0);
            answer = m_settings.name.isEmpty() ? !ids->isEmpty() : lists(*ids, m_settings.name);
        }
    }
    if (answer == m_available)
        co_return;
    m_available = answer;
    emit availableChanged();
}

QCoro::Task<QString> LocalModel::advice()
{
    if (!m_base || m_settings.name.isEmpty())
        co_return QString();
    const Outcome<QByteArray> body = co_await list(nullptr);
    if (!body || m_closing->cancelled())
        co_return QString();
    const std::optional<QStringList> ids = chat::models(body.value());
    if (!ids || lists(*ids, m_settings.name))
        co_return QString();

    const QString where = m_base->toDisplayString();
    // What the footer reads while the model is unavailable.
    const QString shown = engine::footer(engine::State::Idle, false);
    if (ids->isEmpty())
        co_return QStringLiteral("The local model server at %1 lists no models, so the model "
                                 "\"%2\" counts as unavailable and the window shows \"%3\".")
            .arg(where, m_settings.name, shown);
    co_return QStringLiteral("The local model server at %1 does not list the model \"%2\", so "
                             "the window shows \"%3\". It lists %4: name one of those with "
                             "--model, or serve the model under that name (llama.cpp's server: "
                             "--alias %2).")
        .arg(where, m_settings.name, shown, named(*ids));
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
        const Outcome<QByteArray> listing = co_await list(cancellation);
        if (!listing)
            co_return listing.failure();
        if (m_closing->cancelled())
            co_return cancelled;
        const std::optional<QStringList> ids = chat::models(listing.value());
        if (!ids || ids->isEmpty())
            co_return Failure{QStringLiteral("The local model server at %1 lists no models; pull "
                                             "or load one, or name one with --model.")
                                  .arg(m_base->toDisplayString())};
        model = ids->first();
    }

    QNetworkRequest request(operationUrl(*m_base, QStringLiteral("/chat/completions")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const Outcome<QByteArray> body = co_await exchange(
        m_network->post(request, chat::request(model, text, brief)),
        {answerLimit, m_settings.timeout}, m_base->toDisplayString(), cancellation, m_closing);
    if (!body)
        co_return body.failure();
    co_return chat::answer(body.value());
}
