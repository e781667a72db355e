#include "session/coach.h"

#include "base/text.h"
#include "coaching/screening.h"
#include "listening/listener.h"
#include "session/discovery.h"
#include "session/wait.h"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <utility>

namespace {

using namespace std::chrono_literals;

constexpr qsizetype transcriptWindow = 1600;
constexpr qsizetype historyLimit = 950;
// About ten hours of speech: the whole transcript stays in memory, so it has a bound as well.
constexpr qsizetype spokenLimit = 500'000;
constexpr qsizetype guideWindow = 280;
constexpr std::chrono::nanoseconds speechDebounce = 850'000'000ns;

const QString permission =
    QStringLiteral("Murmurline needs the PipeWire audio service. Start it or allow Murmurline to "
                   "use it, then choose the meeting app again. ");

} // namespace

Coach::Coach(Model& model, Capture& capture, ListenerFactory listeners, QObject* parent)
    : QObject(parent), m_model(model), m_capture(capture), m_listeners(std::move(listeners))
{
    connect(&m_model, &Model::availableChanged, this, &Coach::availableChanged);
    connect(&m_model, &Model::readinessChanged, this, &Coach::readinessChanged);
    // A model that tells only of availability has a readiness that follows it.
    connect(&m_model, &Model::availableChanged, this, &Coach::readinessChanged);
    // A model that has just become ready (at start-up, or a server that came back) has not
    // read the instructions yet.
    connect(&m_model, &Model::availableChanged, this, [this] {
        if (m_model.available())
            warm();
    });
    m_follow.setInterval(follow);
    connect(&m_follow, &QTimer::timeout, this, [this] { refresh(); });
}

Coach::~Coach() = default;

QString Coach::transcript() const
{
    // A typed or practice question is all of its session's words.
    if (m_spoken.isEmpty() && m_partial.isEmpty())
        return m_words;
    return m_partial.isEmpty() ? m_spoken : m_spoken + u' ' + m_partial;
}

bool Coach::available() const
{
    return m_model.available();
}

void Coach::receive(const QString& text, bool isFinal)
{
    if (!text.isEmpty() && text != m_partial) {
        m_partial = text;
        coach(text::last(m_history + u' ' + m_partial, transcriptWindow), speechDebounce);
    }
    if (isFinal) {
        m_history = text::last(m_history + u' ' + m_partial, historyLimit);
        m_spoken += u' ' + m_partial;
        if (m_spoken.size() > spokenLimit)
            m_spoken = text::last(m_spoken, spokenLimit);
        m_partial.clear();
    }
}

void Coach::coach(const QString& text, qint64 delayNanoseconds)
{
    coach(text, std::chrono::nanoseconds(std::max<qint64>(delayNanoseconds, 0)));
}

void Coach::coach(const QString& text, std::chrono::nanoseconds delay)
{
    setWords(text);
    if (m_pending)
        m_pending->cancel();
    m_pending = std::make_shared<Cancellation>();
    // The task owns itself once started; its handle is the cancellation kept in m_pending.
    auto task = run(text, delay, m_pending);
    Q_UNUSED(task);
}

QCoro::Task<> Coach::run(QString text, std::chrono::nanoseconds delay,
                         std::shared_ptr<Cancellation> cancellation)
{
    // The Coach may be destroyed while the task waits; nothing of it is touched after that.
    const QPointer<Coach> self(this);
    ++m_tasks;
    struct Ending {
        const QPointer<Coach>& coach;
        ~Ending()
        {
            if (coach)
                --coach->m_tasks;
        }
    } ending{self};

    Wait pause(delay, *cancellation);
    co_await pause;
    if (!self || cancellation->cancelled())
        co_return;

    // Every notification may run code that stops or replaces this task (or ends the Coach)
    // before the next write, so each write and the model call are checked again.
    setCards(cues(text::last(text, guideWindow)));
    if (!self || cancellation->cancelled())
        co_return;
    setEngine(engine::State::Guide);
    if (!self || cancellation->cancelled() || !available())
        co_return;

    setEngine(engine::State::Thinking);
    if (!self || cancellation->cancelled())
        co_return;
    const Outcome<Cards> answer = co_await m_model.suggest(text, m_brief, cancellation);
    if (!self || cancellation->cancelled())
        co_return;
    if (!answer) {
        setEngine(engine::State::Unavailable);
        co_return;
    }
    if (acceptable(answer.value(), text)) {
        setCards(answer.value());
        setEngine(engine::State::Model);
    } else {
        setEngine(engine::State::Guide);
    }
}

void Coach::stop()
{
    m_follow.stop();
    if (m_listener)
        m_listener->stop();
    m_listener.reset();
    setLive(false);
    setWaiting(false);
    setLevel(0);
    setConsent(false);
    setChoosing(false);
    if (m_pending)
        m_pending->cancel();
    if (m_warming)
        m_warming->cancel();
    if (m_engine == engine::State::Thinking)
        setEngine(engine::State::Paused);
}

void Coach::warm()
{
    if (m_warming)
        m_warming->cancel();
    m_warming = std::make_shared<Cancellation>();
    // Its outcome is of no interest; the task owns itself once started.
    auto task = m_model.warm(m_brief, m_warming);
    Q_UNUSED(task);
}

void Coach::reset()
{
    forgetCleared();
    stop();
    // Cleared before the notifications, so that whoever they reach reads the empty session.
    m_history.clear();
    m_partial.clear();
    m_spoken.clear();
    setCards({});
    setWords({});
    setEngine(engine::State::Idle);
    setSource({});
    setError({});
}

void Coach::clear()
{
    // The model's answer is not coming any more once the session is reset: what comes back is
    // the guide's cards it had replaced.
    const engine::State shown =
        m_engine == engine::State::Thinking ? engine::State::Guide : m_engine;
    Cleared cleared{m_source, m_brief,   m_words,   m_cards, shown,
                    m_error,  m_history, m_partial, m_spoken};
    reset();
    setBrief({});
    m_cleared = std::move(cleared);
    emit undoableChanged();
}

bool Coach::undoClear()
{
    if (!m_cleared || m_live || m_loading || m_choosing)
        return false;
    const Cleared cleared = *std::exchange(m_cleared, std::nullopt);
    emit undoableChanged();
    m_history = cleared.history;
    m_partial = cleared.partial;
    m_spoken = cleared.spoken;
    setSource(cleared.source);
    setBrief(cleared.brief);
    setWords(cleared.words);
    setCards(cleared.cards);
    setEngine(cleared.engine);
    setError(cleared.error);
    return true;
}

void Coach::forgetCleared()
{
    if (!m_cleared)
        return;
    m_cleared.reset();
    emit undoableChanged();
}

QCoro::Task<> Coach::choose()
{
    const QPointer<Coach> self(this);
    // A session that starts listening replaces what was cleared.
    forgetCleared();
    setError({});
    setLoading(true);

    const std::optional<QList<App>> playing = co_await list();
    if (!self || !playing)
        co_return;
    const Offer offered = offer(*playing, QCoreApplication::applicationPid());
    setApps(offered.apps);
    setSelected(preselect(offered));

    setChoosing(true);
    setLoading(false);
    m_follow.start();
}

QCoro::Task<std::optional<QList<App>>> Coach::list()
{
    const QPointer<Coach> self(this);
    const Outcome<Snapshot> snapshot = co_await m_capture.snapshot();
    if (!self)
        co_return std::nullopt;
    if (!snapshot) {
        setError(permission + snapshot.failure().description, true);
        setLoading(false);
        co_return std::nullopt;
    }
    m_display = snapshot.value().server;
    co_return snapshot.value().applications;
}

QCoro::Task<> Coach::refresh()
{
    if (!m_choosing || m_loading || m_refreshing) {
        if (!m_choosing)
            m_follow.stop();
        co_return;
    }
    const QPointer<Coach> self(this);
    m_refreshing = true;
    const Outcome<Snapshot> snapshot = co_await m_capture.snapshot();
    if (!self)
        co_return;
    m_refreshing = false;
    // A listing that fails now says nothing new: the panel keeps what it shows, and List again
    // tells the user why.
    if (!snapshot || !m_choosing || m_loading)
        co_return;
    const Offer offered = offer(snapshot.value().applications, QCoreApplication::applicationPid());
    // Assigning an unchanged list would close an open App list under the user's pointer.
    if (offered.apps == m_apps)
        co_return;
    m_display = snapshot.value().server;
    const bool kept = std::any_of(offered.apps.cbegin(), offered.apps.cend(),
                                  [this](const App& app) { return app.pid == m_selected; });
    const qint32 selected = kept ? m_selected : preselect(offered);
    setApps(offered.apps);
    setSelected(selected);
}

qint32 Coach::preselect(const Offer& offered) const
{
    if (!m_chosen)
        return offered.selected;
    // The same process if it still plays, else the same application started again.
    for (const App& app : offered.apps) {
        if (app.pid == m_chosen->pid)
            return app.pid;
    }
    for (const App& app : offered.apps) {
        if (app.name == m_chosen->name)
            return app.pid;
    }
    return offered.selected;
}

QCoro::Task<> Coach::begin()
{
    if (!m_consent)
        co_return;
    const auto found = std::find_if(m_apps.cbegin(), m_apps.cend(),
                                    [this](const App& app) { return app.pid == m_selected; });
    if (found == m_apps.cend())
        co_return;
    if (!m_display)
        co_return;
    const App app = *found;
    const AudioServer server = *m_display;
    m_chosen = app;

    reset();
    setSource(app.name);
    setLoading(true);
    // While the recognizer loads, the model reads what comes before the client's first words.
    warm();

    const std::shared_ptr<Listener> listener = m_listeners ? m_listeners() : nullptr;
    if (!listener) {
        setLoading(false);
        co_return;
    }
    m_listener = listener;

    const QPointer<Coach> self(this);
    listener->update = [self](const QString& text, bool isFinal) {
        if (self)
            self->receive(text, isFinal);
    };
    listener->waiting = [self](bool waiting) {
        if (self)
            self->setWaiting(waiting);
    };
    listener->level = [self](double level) {
        if (self)
            self->setLevel(level);
    };
    const std::weak_ptr<Listener> owner = listener;
    listener->failed = [self, owner](const QString& message) {
        // stop() lets go of the listener, which owns this very callback: its last reference
        // goes once control is back in the event loop, not while the callback still runs.
        if (std::shared_ptr<Listener> keep = owner.lock())
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [keep = std::move(keep)] {}, Qt::QueuedConnection);
        const QPointer<Coach> coach = self;
        if (!coach)
            return;
        coach->stop();
        coach->setError(message);
    };

    const std::optional<Failure> failure = co_await listener->start(app, server);
    if (!self)
        co_return;
    if (!failure) {
        if (listener->active())
            setLive(true);
        setLoading(false);
        co_return;
    }
    // A start that stop() or the failure callback already interrupted ends quietly, failed or
    // not: the user asked for the stop, or the listener's own message is already on show.
    if (listener->active()) {
        stop();
        setError(failure->description);
    }
    setLoading(false);
}
