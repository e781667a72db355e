/*
 * Builds the Desk's window on a scripted session and passes the tests' orders on to it. Calls
 * about applications and audio go to the session's capture, recognized words to its speech, and
 * answers to its model, while the window and the tests share the one coach.
 */
#include "rig.h"

#include "desk/desk.h"
#include "doubles/scriptedsession.h"

#include <QQmlEngine>

// Members are destroyed in reverse order, so the window goes before the engine and the engine
// before the session whose coach it was given.
struct Rig::Parts {
    ScriptedSession session;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
};

Rig::Rig() : m_parts(std::make_unique<Parts>())
{
    m_parts->window = desk::create(m_parts->engine, m_parts->session.coach);
}

Rig::~Rig()
{
    // The coach is stopped while the window still exists; only then is the window taken down,
    // ahead of the other parts.
    m_parts->session.coach.stop();
    m_parts->window.reset();
}

QObject* Rig::coach() const
{
    return &m_parts->session.coach;
}

QQuickWindow* Rig::window() const
{
    return m_parts->window.get();
}

void Rig::offer(const QList<QPair<int, QString>>& apps)
{
    m_parts->session.offer(apps);
}

void Rig::refuse(const QString& description)
{
    m_parts->session.capture.listing = Failure{description, 1};
}

void Rig::holdListing(bool hold)
{
    m_parts->session.capture.holdListing = hold;
}

void Rig::releaseListing()
{
    m_parts->session.capture.releaseListing();
}

void Rig::holdStart(bool hold)
{
    m_parts->session.capture.holdStart = hold;
}

void Rig::feed(bool fed)
{
    m_parts->session.capture.feed(fed);
}

void Rig::deliver(const QVector<qint16>& samples)
{
    m_parts->session.capture.deliver(samples);
}

// Gives 0 as well when no en-US recognizer is found.
int Rig::tasks() const
{
    const auto recognizer = m_parts->session.speech.find(QStringLiteral("en-US"));
    return recognizer ? int(recognizer->tasks().size()) : 0;
}

bool Rig::hear(const QString& text, bool isFinal)
{
    const auto recognizer = m_parts->session.speech.find(QStringLiteral("en-US"));
    const auto task = recognizer ? recognizer->last() : nullptr;
    // False means nobody was listening yet, which lets a caller such as DeskFixture::hear() try
    // again.
    if (!task)
        return false;
    task->report(Recognition{text, isFinal});
    return true;
}

void Rig::setAvailable(bool available)
{
    m_parts->session.model.setAvailable(available);
}

void Rig::setModelName(const QString& name)
{
    m_parts->session.model.setName(name);
}

void Rig::answer(const Cards& cards, bool held)
{
    m_parts->session.model.answer(cards, held);
}

void Rig::fail(const QString& description, bool held)
{
    m_parts->session.model.fail(description, held);
}

void Rig::choose()
{
    m_parts->session.coach.choose();
}
