#include "rig.h"

#include "desk/desk.h"
#include "doubles/scriptedcapture.h"
#include "doubles/scriptedmodel.h"
#include "doubles/scriptedspeech.h"
#include "listening/listener.h"
#include "session/coach.h"

#include <QQmlEngine>

struct Rig::Parts {
    ScriptedModel model{false};
    ScriptedCapture capture;
    ScriptedSpeech speech;
    std::unique_ptr<Coach> coach;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
};

Rig::Rig() : m_parts(std::make_unique<Parts>())
{
    Parts& parts = *m_parts;
    parts.speech.add(QStringLiteral("en-US"));
    parts.coach = std::make_unique<Coach>(parts.model, parts.capture, [&parts] {
        return std::make_shared<Listener>(parts.speech, parts.capture);
    });
    parts.window = desk::create(parts.engine, *parts.coach);
}

Rig::~Rig()
{
    m_parts->coach->stop();
    m_parts->window.reset();
}

QObject* Rig::coach() const
{
    return m_parts->coach.get();
}

QQuickWindow* Rig::window() const
{
    return m_parts->window.get();
}

void Rig::offer(const QList<QPair<int, QString>>& apps)
{
    Content content;
    content.displays << Display{QStringLiteral("pipewire-0")};
    for (const auto& [pid, name] : apps) {
        content.windows << Window{pid};
        content.applications << App{pid, name};
    }
    m_parts->capture.listing = content;
}

void Rig::refuse(const QString& description)
{
    m_parts->capture.listing = Failure{description, 1};
}

void Rig::holdListing(bool hold)
{
    m_parts->capture.holdListing = hold;
}

void Rig::releaseListing()
{
    m_parts->capture.releaseListing();
}

void Rig::holdStart(bool hold)
{
    m_parts->capture.holdStart = hold;
}

void Rig::releaseStart()
{
    m_parts->capture.releaseStart();
}

bool Rig::hear(const QString& text, bool isFinal)
{
    const auto recognizer = m_parts->speech.find(QStringLiteral("en-US"));
    const auto task = recognizer ? recognizer->last() : nullptr;
    if (!task)
        return false;
    task->report(Recognition{text, isFinal});
    return true;
}

void Rig::setAvailable(bool available)
{
    m_parts->model.setAvailable(available);
}

void Rig::answer(const QStringList& cards, bool held)
{
    m_parts->model.answer(cards, held);
}

void Rig::fail(const QString& description, bool held)
{
    m_parts->model.fail(description, held);
}

bool Rig::release()
{
    return m_parts->model.release();
}

void Rig::choose()
{
    m_parts->coach->choose();
}
