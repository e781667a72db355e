/*
 * Finds a model server on this computer, keeps watch on whether its model can be used, and sends
 * it the coaching requests. configure() starts a timer whose probe() lists the server's models and
 * hands its verdict to settle(), the one place that changes the readiness and signals it.
 * suggest() asks locate() for the server and sends the prompt whatever the readiness, while warm()
 * runs only when Ready and may turn it to Declining. Waits can end after a configure() or during
 * destruction, so probe() and warm() test m_generation and m_closing before they change the
 * readiness.
 */
#include "coaching/localmodel.h"

#include "base/settingsfile.h"
#include "base/text.h"
#include "coaching/chat.h"
#include "coaching/endpoint.h"
#include "coaching/engine.h"
#include "coaching/exchange.h"
#include "coaching/servers.h"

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
    // Only the tag "latest" is implied: the name "llama3.2" matches a listed "llama3.2:latest" but
    // not "llama3.2:1b".
    return listed == name || listed == name + QStringLiteral(":latest");
}

bool lists(const QStringList& ids, const QString& name)
{
    return std::any_of(ids.begin(), ids.end(),
                       [&name](const QString& id) { return matches(id, name); });
}

// Why no listing came: a listing too large says more than a server that hung, and either says
// more than no server at all.
Model::Readiness silence(int late, int oversized)
{
    // Callers pass either the counts of a search or the 0 or 1 of a single request. One late and
    // one oversized answer give Oversized.
    if (oversized > 0)
        return Model::Readiness::Oversized;
    return late > 0 ? Model::Readiness::Late : Model::Readiness::Unreachable;
}

// At most this many listed names are quoted in advice.
constexpr qsizetype namesShown = 8;

QString named(const QStringList& ids)
{
    QStringList quoted;
    // first() needs a length within the list, hence the minimum. Ten ids give eight quoted names
    // and " and 2 more".
    for (const QString& id : ids.first(std::min(ids.size(), namesShown)))
        quoted << u'"' + id + u'"';
    QString result = quoted.join(QStringLiteral(", "));
    if (ids.size() > namesShown)
        result += QStringLiteral(" and %1 more").arg(ids.size() - namesShown);
    return result;
}

} // namespace

// A saved value fills only a field still at its default, so an address or name given for this run
// wins over the saved one.
LocalModel::Settings LocalModel::chosen(Settings given, const Saved& saved)
{
    if (given.urlOrigin == Origin::Default && !saved.url.isEmpty()) {
        given.url = saved.url;
        given.urlOrigin = Origin::Saved;
    }
    if (given.nameOrigin == Origin::Default && !saved.name.isEmpty()) {
        given.name = saved.name;
        given.nameOrigin = Origin::Saved;
    }
    // Worked out after the saved address is applied, since that too is a choice and turns the
    // search off. The name has no say in it.
    given.search = given.urlOrigin == Origin::Default;
    return given;
}

namespace {
// load() and store() share these keys; a changed key would leave choices already saved unread.
const QString urlKey = QStringLiteral("model/url");
const QString nameKey = QStringLiteral("model/name");
} // namespace

LocalModel::Saved LocalModel::load(const SettingsFile& file)
{
    return {file.value(urlKey).toString(), file.value(nameKey).toString()};
}

bool LocalModel::store(SettingsFile& file, const Saved& saved)
{
    // An empty field is no choice: the default or the search decides it.
    return file.setValue(urlKey, saved.url) && file.setValue(nameKey, saved.name);
}

// configure() already runs the first probe up to its first wait, and its signals go out before an
// owner can connect. An owner therefore reads readiness() once after construction.
LocalModel::LocalModel(Settings settings, QObject* parent) : Model(parent)
{
    m_timer.setInterval(settings.interval);
    connect(&m_timer, &QTimer::timeout, this, [this] { probe(); });
    configure(std::move(settings));
    // Only a refusal at construction is printed; one from a later configure() is kept for
    // refusal() alone.
    if (!m_refusal.isEmpty()) {
        std::fputs(text::terminal(m_refusal).constData(), stderr);
        std::fflush(stderr);
    }
}

LocalModel::~LocalModel()
{
    // Requests still out end here with a failure, while the members still exist.
    m_timer.stop();
    // Aborted replies resume their coroutines from within this call, and those look at m_closing
    // before they go on to use other members.
    m_closing->cancel();
}

void LocalModel::configure(Settings settings)
{
    m_timer.stop();
    // Probes still out for the old settings see another number when they resume and drop their
    // results. Their requests are not aborted.
    ++m_generation;
    // The verdict on chat requests belonged to the former server and model.
    m_declined = false;
    m_settings = std::move(settings);
    m_base.reset();
    m_found.reset();
    m_refusal.clear();

    // The address is checked even when a search will pick the server. m_base then only marks the
    // settings as usable, and the requests go to the server found.
    Outcome<QUrl> base = endpoint(m_settings.url);
    if (!base) {
        m_refusal = base.failure().description;
        // Returns with the timer stopped and m_base empty, so nothing is probed and suggest()
        // fails with the refusal text.
        settle(Readiness::Refused, QString());
        return;
    }
    m_base = std::move(base).value();
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        // A proxy or a redirect could carry the prompt off this computer.
        m_network->setProxy(QNetworkProxy::NoProxy);
        // A 3xx answer then comes back as it is, and exchange() makes a failure of it because it
        // is not 2xx.
        m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    // Also clears m_listed, so that name() does not offer the former server's model while the
    // first probe is out.
    settle(Readiness::Unavailable, QString());
    m_timer.setInterval(m_settings.interval);
    m_timer.start();
    probe();
}

bool LocalModel::available() const
{
    return m_readiness == Readiness::Ready;
}

Model::Readiness LocalModel::readiness() const
{
    return m_readiness;
}

QString LocalModel::name() const
{
    // A configured name wins even when the server does not list it. Without one this is the first
    // listed id, or empty until a probe has seen a listing.
    return m_settings.name.isEmpty() ? m_listed : m_settings.name;
}

QString LocalModel::address() const
{
    // The server found by the search comes first, then the checked address, and for a refused
    // address the text as it was given.
    if (m_found)
        return m_found->toDisplayString();
    return m_base ? m_base->toDisplayString() : m_settings.url;
}

QString LocalModel::alternative() const
{
    return m_alternative;
}

QString LocalModel::refusal() const
{
    return m_refusal;
}

// Does nothing when all three values are unchanged, so the regular probes cause no signals while
// things stay as they are. readinessChanged also tells of a new listed name or alternative under
// the same readiness.
void LocalModel::settle(Readiness readiness, const QString& listed, const QString& alternative)
{
    if (readiness == m_readiness && listed == m_listed && alternative == m_alternative)
        return;
    // Read before m_readiness is replaced; availableChanged goes out only when Ready is entered or
    // left, as from Ready to Late but not from Late to Missing.
    const bool was = available();
    m_readiness = readiness;
    m_listed = listed;
    m_alternative = alternative;
    emit readinessChanged();
    if (available() != was)
        emit availableChanged();
}

QCoro::Task<Outcome<QByteArray>> LocalModel::list(QUrl base,
                                                  std::shared_ptr<Cancellation> cancellation)
{
    const QNetworkRequest request(operationUrl(base, QStringLiteral("/models")));
    // No coroutine itself: it passes on the task of exchange(), which takes its arguments by
    // value, so the locals here may go. The short probe time bounds it, not the chat timeout.
    return exchange(m_network->get(request), {answerLimit, m_settings.probe},
                    base.toDisplayString(), std::move(cancellation), m_closing);
}

QCoro::Task<> LocalModel::probe()
{
    // A slow server gets no second probe while the first is still out.
    const int generation = m_generation;
    // Only a probe of the same generation holds this one back; after a configure() the new
    // settings are probed at once, even with an old probe still out.
    if (!m_base || m_probingFor == generation)
        co_return;
    m_probingFor = generation;
    // Tells after a wait whether this probe must stop. m_closing comes first, since nothing else
    // may be touched during destruction. The marker is freed only if it is still this
    // generation's, as a newer probe may have taken it over.
    const auto ended = [this, generation] {
        if (m_closing->cancelled())
            return true;
        if (m_probingFor == generation)
            m_probingFor = -1;
        return generation != m_generation;
    };

    std::optional<QStringList> ids;
    if (m_settings.search) {
        const Search search = co_await searchServers(
            *m_network, m_settings.searched, {answerLimit, m_settings.probe}, nullptr, m_closing);
        if (ended())
            co_return;
        const QList<LocalServer>& servers = search.servers;
        // The search settles on a server only when exactly one answers. With none or several,
        // m_found is cleared, so that locate() searches afresh rather than use a former find.
        if (servers.size() != 1) {
            m_found.reset();
            settle(servers.isEmpty() ? silence(search.late, search.oversized) : Readiness::Several,
                   QString());
            co_return;
        }
        m_found = QUrl(servers.first().url);
        // The search has already read the models, so no second listing is requested.
        ids = servers.first().models;
    } else {
        const Outcome<QByteArray> body = co_await list(*m_base, nullptr);
        if (ended())
            co_return;
        if (!body) {
            const int code = body.failure().code;
            // The comparisons become 0 or 1. A failure with any other code, be it a refused
            // connection or an HTTP error status, counts as Unreachable.
            const Readiness readiness = silence(code == tooLate, code == tooLarge);
            if (readiness != Readiness::Unreachable) {
                settle(readiness, QString());
                co_return;
            }
            // The chosen server has gone. One other on a usual address may answer: the user is
            // told of it and may choose it, but it is never used unasked.
            QStringList others;
            for (const QString& address : m_settings.searched) {
                const Outcome<QUrl> other = endpoint(address);
                // Both sides have been through endpoint(), so a trailing slash alone does not make
                // the chosen server look like another one. Addresses it refuses are left out.
                if (other && other.value() != *m_base)
                    others << address;
            }
            const QList<LocalServer> servers = co_await findServers(
                *m_network, others, {answerLimit, m_settings.probe}, nullptr, m_closing);
            if (m_closing->cancelled() || generation != m_generation)
                co_return;
            // Two or more others give an empty alternative, just as none does, since there is no
            // single one to point to.
            settle(Readiness::Unreachable, QString(),
                   servers.size() == 1 ? servers.first().url : QString());
            co_return;
        }
        ids = chat::models(body.value());
    }

    // No value means the body was no models listing, which is told apart from a proper listing
    // with no entries.
    if (!ids) {
        settle(Readiness::Unavailable, QString());
    } else if (ids->isEmpty()) {
        settle(Readiness::Empty, QString());
    } else if (m_settings.name.isEmpty() || lists(*ids, m_settings.name)) {
        const QString listed = ids->first();
        // A listing alone makes a model Ready unless warm() has seen its chat requests fail; only
        // then does a probe spend a one-token request on it.
        if (m_declined) {
            // Listed, but its chat requests failed: ready again once one goes through.
            const QUrl base = m_found ? *m_found : *m_base;
            const QString model = m_settings.name.isEmpty() ? listed : m_settings.name;
            const bool answered = co_await chats(base, model, QString(), nullptr);
            if (ended())
                co_return;
            m_declined = !answered;
        }
        settle(m_declined ? Readiness::Declining : Readiness::Ready, listed);
    } else {
        // The first id is kept although it is not the wanted one; name() still returns the
        // configured name.
        settle(Readiness::Missing, ids->first());
    }
}

// Sends a one-token chat request without client text, and reads only the status, not the answer.
// False means chat is not to be expected here: 404 and 501 give false, while 500, 503 and tooLate
// (-1) give true.
QCoro::Task<bool> LocalModel::chats(QUrl base, QString model, QString brief,
                                    std::shared_ptr<Cancellation> cancellation)
{
    QNetworkRequest request(operationUrl(base, QStringLiteral("/chat/completions")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const Outcome<QByteArray> answer =
        co_await exchange(m_network->post(request, chat::request(model, QString(), brief, 1)),
                          {answerLimit, m_settings.timeout}, base.toDisplayString(),
                          std::move(cancellation), m_closing);
    const int status = answer ? 200 : answer.failure().code;
    // A time-out, a server loading its model (503) or one that asks to wait (408, 429) may
    // answer the next request; a missing route or a refused request will not.
    co_return !(status == 501 || (status >= 400 && status < 500 && status != 408 && status != 429));
}

// Needs m_base set, which suggest() and advice() check first. The order is the chosen address, the
// server the latest probe found, then a search of its own, whose find is not stored: only probe()
// sets m_found.
QCoro::Task<Outcome<QUrl>> LocalModel::locate(std::shared_ptr<Cancellation> cancellation)
{
    // Copies: QCoro moves from what co_return names.
    if (!m_settings.search)
        co_return QUrl(*m_base);
    if (m_found)
        co_return QUrl(*m_found);
    const Search search = co_await searchServers(
        *m_network, m_settings.searched, {answerLimit, m_settings.probe}, cancellation, m_closing);
    // Tested before the counts, so that a cancelled search is not reported as a missing server.
    if (m_closing->cancelled() || (cancellation && cancellation->cancelled()))
        co_return Failure{QStringLiteral("The request to the local model server was cancelled.")};
    const QList<LocalServer>& servers = search.servers;
    if (servers.size() == 1)
        co_return QUrl(servers.first().url);
    const QString searched = m_settings.searched.join(QStringLiteral(", "));
    // The failures rank as in silence(): oversized, late, then none. Each applies only with no
    // usable server; a single good one is taken even if another address was late.
    if (servers.isEmpty() && search.oversized > 0)
        co_return Failure{
            QStringLiteral("A server at the usual addresses (%1) sent a model listing "
                           "larger than %2, which is no model server's; give the "
                           "model server's address in the settings or with "
                           "--model-url.")
                .arg(searched, size(answerLimit)),
            tooLarge};
    if (servers.isEmpty() && search.late > 0)
        co_return Failure{QStringLiteral("A server at the usual addresses (%1) took the connection "
                                         "but listed no models within %2; it may be busy or hung.")
                              .arg(searched, duration(m_settings.probe)),
                          tooLate};
    if (servers.isEmpty())
        co_return Failure{QStringLiteral("No local model server answers at the usual addresses "
                                         "(%1). Start one, or give its address in the settings "
                                         "or with --model-url.")
                              .arg(searched)};
    QStringList urls;
    for (const LocalServer& server : servers)
        urls << server.url;
    co_return Failure{QStringLiteral("%1 local model servers answer (%2): choose one in the "
                                     "settings or with --model-url.")
                          .arg(servers.size())
                          .arg(urls.join(QStringLiteral(", ")))};
}

// Returns an empty string whenever there is nothing sure to say: no name configured, no single
// server, no readable listing, or the name is listed after all.
QCoro::Task<QString> LocalModel::advice()
{
    if (!m_base || m_settings.name.isEmpty())
        co_return QString();
    const Outcome<QUrl> base = co_await locate(nullptr);
    if (!base)
        co_return QString();
    const Outcome<QByteArray> body = co_await list(base.value(), nullptr);
    if (!body || m_closing->cancelled())
        co_return QString();
    const std::optional<QStringList> ids = chat::models(body.value());
    if (!ids || lists(*ids, m_settings.name))
        co_return QString();

    const QString where = base.value().toDisplayString();
    // What the footer reads while the model is unavailable.
    const QString shown = engine::footer(engine::State::Idle, false);
    if (ids->isEmpty())
        co_return QStringLiteral("The local model server at %1 lists no models, so the model "
                                 "\"%2\" counts as unavailable and the window shows \"%3\".")
            .arg(where, m_settings.name, shown);
    // One arg() call fills all places in a single pass, so a model name that holds "%1" is not
    // itself replaced.
    co_return QStringLiteral("The local model server at %1 does not list the model \"%2\", so "
                             "the window shows \"%3\". It lists %4: name one of those with "
                             "--model, or serve the model under that name (llama.cpp's server: "
                             "--alias %2).")
        .arg(where, m_settings.name, shown, named(*ids));
}

// Takes its arguments by value, since the coroutine runs on after the caller's own strings may be
// gone. Its outcome leaves the readiness as it is.
QCoro::Task<Outcome<Cards>> LocalModel::suggest(QString text, QString brief,
                                                std::shared_ptr<Cancellation> cancellation)
{
    if (!m_base)
        co_return Failure{m_refusal};
    const Failure cancelled{QStringLiteral("The request to the local model server was cancelled.")};
    // Checked up front so that a request already cancelled sends nothing, not even a search.
    if (cancellation && cancellation->cancelled())
        co_return cancelled;

    const Outcome<QUrl> located = co_await locate(cancellation);
    if (!located)
        co_return located.failure();
    const QUrl base = located.value();
    QString model = name();
    if (model.isEmpty()) {
        // No name and no listing yet: ask the server which models it has.
        const Outcome<QByteArray> listing = co_await list(base, cancellation);
        if (!listing)
            co_return listing.failure();
        if (m_closing->cancelled())
            co_return cancelled;
        const std::optional<QStringList> ids = chat::models(listing.value());
        if (!ids || ids->isEmpty())
            co_return Failure{QStringLiteral("The local model server at %1 lists no models; pull "
                                             "or load one, or name one with --model.")
                                  .arg(base.toDisplayString())};
        // Used for this request only; m_listed is left to the probes.
        model = ids->first();
    }

    QNetworkRequest request(operationUrl(base, QStringLiteral("/chat/completions")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Here the longer-running chat has its own timeout, while the size limit is the same as for
    // listings.
    const Outcome<QByteArray> body = co_await exchange(
        m_network->post(request, chat::request(model, text, brief)),
        {answerLimit, m_settings.timeout}, base.toDisplayString(), cancellation, m_closing);
    if (!body)
        co_return body.failure();
    co_return chat::answer(body.value());
}

QCoro::Task<> LocalModel::warm(QString brief, std::shared_ptr<Cancellation> cancellation)
{
    // Only a model the latest probe found ready is warmed: a warm-up must not start a search or
    // a listing of its own, and the Coach warms again once the model becomes ready.
    if (m_readiness != Readiness::Ready || (cancellation && cancellation->cancelled()))
        co_return;
    const QUrl base = m_found ? *m_found : *m_base;
    // Remembered so that an answer which comes after a configure() is not held against the new
    // server.
    const int generation = m_generation;
    // Its answer is the first sign of a server that lists models but answers no chat.
    const bool answered = co_await chats(base, name(), brief, std::move(cancellation));
    // A probe may have settled on something else meanwhile, such as Unreachable; that newer
    // verdict stands.
    if (answered || m_closing->cancelled() || generation != m_generation ||
        m_readiness != Readiness::Ready)
        co_return;
    // Keeps the next probe from going back to Ready on the listing alone: chats() has to succeed
    // first.
    m_declined = true;
    settle(Readiness::Declining, m_listed);
}
