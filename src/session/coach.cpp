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
constexpr qsizetype guideWindow = 280;
constexpr std::chrono::nanoseconds speechDebounce = 850'000'000ns;

const QString permission =
    QStringLiteral("Murmurline needs the PipeWire audio service. Start it or allow Murmurline to "
                   "use it, then choose the meeting app again. ");

} // namespace

QString Coach::lostMessage(std::chrono::microseconds lost)
{
    const double seconds = std::max(0.1, double(lost.count()) / 1e6);
    return QStringLiteral("Murmurline could not keep up with the meeting audio and lost %1 s of "
                          "it, so some words may be missing. Listening goes on.")
        .arg(seconds, 0, 'f', 1);
}

Coach::Coach(Model& model, Capture& capture, ListenerFactory listeners, QObject* parent)
    : QObject(parent), m_model(model), m_listeners(std::move(listeners)), m_picker(capture)
{
    connect(m_picker.apps(), &AppList::assigned, this, &Coach::appsChanged);
    connect(m_picker.apps(), &AppList::selectedChanged, this, &Coach::selectedChanged);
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
}

Coach::~Coach() = default;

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
    m_picker.close();
    if (m_listener) {
        disconnect(m_listener.get(), nullptr, this, nullptr);
        m_listener->stop();
    }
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
    setCards({});
    setWords({});
    setEngine(engine::State::Idle);
    setSource({});
    m_history.clear();
    m_partial.clear();
    setError({});
}

void Coach::clear()
{
    // The model's answer is not coming any more once the session is reset: what comes back is
    // the guide's cards it had replaced.
    const engine::State shown =
        m_engine == engine::State::Thinking ? engine::State::Guide : m_engine;
    Cleared cleared{m_source, m_brief, m_words, m_cards, shown, m_error, m_history, m_partial};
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

    const std::optional<Failure> failure = co_await m_picker.discover();
    if (!self)
        co_return;
    if (failure) {
        setError(permission + failure->description, true);
        setLoading(false);
        co_return;
    }
    setChoosing(true);
    setLoading(false);
    m_picker.open();
}

QCoro::Task<> Coach::begin()
{
    if (!m_consent)
        co_return;
    const std::optional<App> chosen = m_picker.list().choice();
    if (!chosen)
        co_return;
    const std::optional<AudioServer> listed = m_picker.server();
    if (!listed)
        co_return;
    const App app = *chosen;
    const AudioServer server = *listed;
    m_picker.remember(app);

    reset();
    setSource(app.name);
    setLoading(true);
    // While the recognizer loads, the model reads what comes before the client's first words.
    warm();

    m_listener.reset(m_listeners ? m_listeners().release() : nullptr);
    if (!m_listener) {
        setLoading(false);
        co_return;
    }
    // All on this thread; stop() disconnects them, so nothing is heard from the listener after it.
    Listener* const made = m_listener.get();
    connect(made, &Listener::update, this, &Coach::receive);
    connect(made, &Listener::waiting, this, &Coach::setWaiting);
    connect(made, &Listener::level, this, &Coach::setLevel);
    // Lost audio is told where the other listening problems are, and listening goes on.
    connect(made, &Listener::lost, this,
            [this](qint64 samples) { setError(lostMessage(audio::duration(samples))); });
    connect(made, &Listener::failed, this, [this](const QString& message) {
        stop();
        setError(message);
    });

    // The listener is let go (later) by a stop() during the wait, and with it its start.
    const QPointer<Coach> self(this);
    const QPointer<Listener> listener(made);
    const std::optional<Failure> failure = co_await made->start(app, server);
    if (!self)
        co_return;
    const bool active = listener && listener->active();
    if (!failure) {
        if (active)
            setLive(true);
        setLoading(false);
        co_return;
    }
    // A start that stop() or the failure callback already interrupted ends quietly, failed or
    // not: the user asked for the stop, or the listener's own message is already on show.
    if (active) {
        stop();
        setError(failure->description);
    }
    setLoading(false);
}
