/*
 * Answers each suggest() call from a queue of replies, at once or when the test says so. Every
 * call is recorded, then suspends on a gate, and a held gate also waits in m_gates. Release, an
 * aborting cancellation or the destructor takes the gate out of that list before its coroutine is
 * resumed, so no gate is resumed twice. After resuming, the call looks at the gate and at the
 * model before it touches any member.
 */
#include "doubles/scriptedmodel.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

// A held call's resumption point.
struct ScriptedModel::Gate {
    // Null until the call has suspended, so it is tested before each resume.
    std::coroutine_handle<> handle;
    bool open = false;
    bool aborted = false;
};

// Suspends until the gate opens; an open gate still resumes through the event loop, so even an
// immediate answer arrives after suggest() has returned to its caller once.
struct ScriptedModel::Opening {
    std::shared_ptr<Gate> gate;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // Stored even when the gate is closed, as this is how a later release finds the coroutine.
        gate->handle = handle;
        if (gate->open)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

ScriptedModel::ScriptedModel(bool available, QObject* parent)
    : Model(parent), m_available(available)
{
}

ScriptedModel::~ScriptedModel()
{
    while (!m_gates.isEmpty()) {
        const std::shared_ptr<Gate> gate = m_gates.takeFirst();
        // Marked before resuming, because the QPointer in suggest() is not yet null while this
        // destructor runs. The call is resumed directly, so it ends before the members go.
        gate->aborted = true;
        if (gate->handle)
            gate->handle.resume();
    }
}

bool ScriptedModel::available() const
{
    ++m_reads;
    return m_available;
}

void ScriptedModel::setAvailable(bool value)
{
    // Stored before the signal, so receivers that ask again read the new value. The signal goes
    // out even when nothing changed.
    m_available = value;
    emit availableChanged();
}

void ScriptedModel::script(Reply reply)
{
    m_script.append(std::move(reply));
}

void ScriptedModel::answer(const Cards& cards, bool held)
{
    script({cards, held, false});
}

void ScriptedModel::fail(const QString& description, bool held)
{
    script({Failure{description, 7}, held, false});
}

bool ScriptedModel::release()
{
    if (m_gates.isEmpty())
        return false;
    const std::shared_ptr<Gate> gate = m_gates.takeFirst();
    // The call resumes later from the event loop, so its answer is not there yet when release()
    // returns.
    gate->open = true;
    if (gate->handle)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle = gate->handle] { handle.resume(); },
            Qt::QueuedConnection);
    return true;
}

QCoro::Task<Outcome<Cards>> ScriptedModel::suggest(QString text, QString brief,
                                                   std::shared_ptr<Cancellation> cancellation)
{
    const QPointer<ScriptedModel> self(this);
    // Taken at the time of the call, so replies go out in call order even if held ones are
    // answered later.
    const Reply reply = m_script.isEmpty() ? m_fallback : m_script.takeFirst();
    // An index, since calls made during the suspension can move the list's elements.
    const qsizetype index = m_calls.size();
    m_calls.append({text, brief, cancellation});
    emit called();

    auto gate = std::make_shared<Gate>();
    gate->open = !reply.held;
    if (reply.held) {
        m_gates.append(gate);
        if (reply.aborts && cancellation) {
            // The connection goes with the cancellation; the gate outlives it through the frame.
            connect(cancellation.get(), &Cancellation::requested, this, [this, gate] {
                // Once release() has taken the gate, the scripted answer stands and a cancellation
                // no longer turns it into a failure.
                if (gate->open || !m_gates.contains(gate))
                    return;
                m_gates.removeOne(gate);
                gate->open = true;
                gate->aborted = true;
                if (gate->handle)
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(), [handle = gate->handle] { handle.resume(); },
                        Qt::QueuedConnection);
            });
        }
    }
    // A named awaiter: GCC 12 mishandles aggregate temporaries inside co_await.
    Opening opening{gate};
    co_await opening;

    // The model may be destroyed between a queued resume and this point, so self is tested before
    // any member is used.
    if (!self || gate->aborted)
        co_return Failure{QStringLiteral("The request was aborted"), 2};
    m_calls[index].answered = true;
    // A reply that does not abort still returns its outcome after a cancellation; the record only
    // notes it.
    m_calls[index].cancelledAtAnswer = cancellation && cancellation->cancelled();
    emit answered();
    co_return reply.outcome;
}

void ScriptedModel::setName(const QString& value)
{
    m_name = value;
    emit readinessChanged();
}
