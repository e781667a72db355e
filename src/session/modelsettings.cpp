#include "session/modelsettings.h"

#include "base/deletelater.h"
#include "coaching/endpoint.h"
#include "coaching/guide.h"
#include "coaching/report.h"
#include "coaching/servers.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QPointer>
#include <chrono>

namespace {

using namespace std::chrono_literals;
using Origin = LocalModel::Origin;

// The self-check's notes, so the check shows what `murmurline --test` shows.
const QString checkNotes = QStringLiteral("Small business owner");

bool fixed(Origin origin)
{
    return origin == Origin::CommandLine || origin == Origin::Environment;
}

QString fixedBy(Origin origin, const char* option, const char* variable)
{
    switch (origin) {
    case Origin::CommandLine:
        return QStringLiteral("Set by %1 on the command line; it is used while Murmurline runs.")
            .arg(QLatin1String(option));
    case Origin::Environment:
        return QStringLiteral("Set by %1 in the environment; it is used while Murmurline runs.")
            .arg(QLatin1String(variable));
    case Origin::Default:
    case Origin::Saved:
        return {};
    }
    return {};
}

// Starts a fresh cancellation in `slot`, ending the one it held.
std::shared_ptr<Cancellation> renew(std::shared_ptr<Cancellation>& slot)
{
    if (slot)
        slot->cancel();
    slot = std::make_shared<Cancellation>();
    return slot;
}

} // namespace

ModelSettings::ModelSettings(LocalModel& model, SettingsFile& file, QObject* parent)
    : QObject(parent), m_model(model), m_file(file), m_network(new QNetworkAccessManager(this))
{
    // As for the model itself: a proxy or a redirect could carry a request off this computer.
    m_network->setProxy(QNetworkProxy::NoProxy);
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    connect(&m_model, &Model::readinessChanged, this, &ModelSettings::usedChanged);
}

QString ModelSettings::used() const
{
    if (!m_model.available())
        return {};
    const Outcome<QUrl> base = endpoint(m_model.address());
    return base ? base.value().toString() : QString();
}

QString ModelSettings::alternative() const
{
    return m_model.alternative();
}

QString ModelSettings::serverName(const QString& url) const
{
    return m_names.value(url, ::serverName(url, {}));
}

bool ModelSettings::useAlternative()
{
    const QString other = m_model.alternative();
    if (other.isEmpty() || fixed(m_model.current().urlOrigin))
        return false;
    open();
    setAddress(other);
    return save();
}

ModelSettings::~ModelSettings()
{
    // Requests still out end here, while the members they write to still exist.
    for (const auto& slot : {m_finding, m_fetching, m_checkRun})
        if (slot)
            slot->cancel();
}

QString ModelSettings::addressFixed() const
{
    return fixedBy(m_model.current().urlOrigin, "--model-url", "MURMURLINE_MODEL_URL");
}

QString ModelSettings::nameFixed() const
{
    return fixedBy(m_model.current().nameOrigin, "--model", "MURMURLINE_MODEL");
}

void ModelSettings::setAddress(const QString& value)
{
    if (value == m_address)
        return;
    m_address = value;
    emit addressChanged();
    list();
}

void ModelSettings::setName(const QString& value)
{
    if (value == m_name)
        return;
    m_name = value;
    emit nameChanged();
}

void ModelSettings::setProblem(const QString& value)
{
    m_problem = value;
    emit problemChanged();
}

void ModelSettings::tell(const QString& problem)
{
    setProblem(problem);
}

void ModelSettings::open()
{
    const LocalModel::Settings& current = m_model.current();
    // An address that nothing chose shows empty: the search decides it.
    m_address = current.search ? QString() : current.url;
    m_name = current.name;
    emit addressChanged();
    emit nameChanged();
    setProblem({});
    search();
    list();
}

void ModelSettings::search()
{
    auto task = find(renew(m_finding));
    Q_UNUSED(task);
}

void ModelSettings::list()
{
    auto task = fetch(m_address, renew(m_fetching));
    Q_UNUSED(task);
}

void ModelSettings::check()
{
    auto task = run(renew(m_checkRun));
    Q_UNUSED(task);
}

QCoro::Task<> ModelSettings::find(std::shared_ptr<Cancellation> cancellation)
{
    m_searching = true;
    emit searchingChanged();
    const LocalModel::Settings& current = m_model.current();
    const Bounds bounds{LocalModel::answerLimit, current.probe};
    const QList<LocalServer> found =
        co_await findServers(*m_network, current.searched, bounds, cancellation);
    if (cancellation->cancelled())
        co_return;
    m_servers.clear();
    for (const LocalServer& server : found) {
        m_servers << server.url;
        m_names.insert(server.url, server.name);
    }
    m_searching = false;
    emit serversChanged();
    emit searchingChanged();
    // With nothing chosen, the one server found is what the model uses; show its models.
    if (m_address.isEmpty() && found.size() == 1 && m_models != found.first().models) {
        m_models = found.first().models;
        emit modelsChanged();
    }
}

QCoro::Task<> ModelSettings::fetch(QString address, std::shared_ptr<Cancellation> cancellation)
{
    if (address.isEmpty()) {
        m_models.clear();
        emit modelsChanged();
        co_return;
    }
    // Named, not braced in the call: GCC 12 cannot take an initializer list in a co_await.
    const QStringList addresses{address};
    const Bounds bounds{LocalModel::answerLimit, m_model.current().probe};
    const QList<LocalServer> found =
        co_await findServers(*m_network, addresses, bounds, cancellation);
    if (cancellation->cancelled())
        co_return;
    m_models = found.isEmpty() ? QStringList() : found.first().models;
    emit modelsChanged();
}

QCoro::Task<> ModelSettings::run(std::shared_ptr<Cancellation> cancellation)
{
    m_checking = true;
    m_result.clear();
    m_cards = {};
    m_advice.clear();
    m_timing.clear();
    emit checkChanged();

    // A model of its own, so the check asks what the view shows before it is saved.
    LocalModel::Settings settings = described();
    settings.interval = 3600s;
    // The task may end inside a signal of the model's own request, so the model goes later.
    const Later<LocalModel> owned(new LocalModel(settings));
    LocalModel& probe = *owned;
    QElapsedTimer clock;
    clock.start();
    const Outcome<Cards> answer =
        co_await probe.suggest(examples().value(0), checkNotes, cancellation);
    const double seconds = double(clock.elapsed()) / 1000.0;
    if (cancellation->cancelled())
        co_return;
    QString shown = report(answer);
    const QString advice = co_await probe.advice();
    if (cancellation->cancelled())
        co_return;
    if (!advice.isEmpty())
        shown += u'\n' + advice;

    m_checking = false;
    m_result = shown;
    m_cards = answer ? answer.value() : Cards();
    m_advice = advice;
    m_timing = (answer ? QStringLiteral("Answered in %1 s") : QStringLiteral("Failed after %1 s"))
                   .arg(seconds, 0, 'f', 1);
    emit checkChanged();
}

LocalModel::Settings ModelSettings::described() const
{
    LocalModel::Settings settings = m_model.current();
    if (!fixed(settings.urlOrigin)) {
        settings.url = m_address.isEmpty() ? LocalModel::Settings().url : m_address.trimmed();
        settings.urlOrigin = m_address.isEmpty() ? Origin::Default : Origin::Saved;
    }
    if (!fixed(settings.nameOrigin)) {
        settings.name = m_name.trimmed();
        settings.nameOrigin = m_name.isEmpty() ? Origin::Default : Origin::Saved;
    }
    settings.search = settings.urlOrigin == Origin::Default;
    return settings;
}

bool ModelSettings::save()
{
    const LocalModel::Settings settings = described();
    if (!settings.search) {
        if (const Outcome<QUrl> base = endpoint(settings.url); !base) {
            setProblem(base.failure().description);
            return false;
        }
    }
    // What the command line or the environment set is not saved: it lasts for this run only.
    const LocalModel::Saved before = LocalModel::load(m_file);
    const LocalModel::Saved saved{fixed(settings.urlOrigin) ? before.url : m_address.trimmed(),
                                  fixed(settings.nameOrigin) ? before.name : m_name.trimmed()};
    if (!LocalModel::store(m_file, saved)) {
        // The file's sentence says what could not be saved, and where.
        setProblem(m_file.problem());
        return false;
    }
    setProblem({});
    m_model.configure(settings);
    return true;
}
