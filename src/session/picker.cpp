#include "session/picker.h"

#include <QCoreApplication>
#include <QPointer>

Picker::Picker(Capture& capture, QObject* parent) : QObject(parent), m_capture(capture)
{
    m_follow.setInterval(follow);
    connect(&m_follow, &QTimer::timeout, this, [this] { refresh(); });
    // Whatever assigns it, the selection of an application counts, the view's included.
    connect(&m_apps, &AppList::selectedChanged, this, [this] { m_held |= m_apps.selected() != 0; });
}

QCoro::Task<std::optional<Failure>> Picker::discover()
{
    const QPointer<Picker> self(this);
    m_discovering = true;
    const Outcome<Snapshot> snapshot = co_await m_capture.snapshot();
    if (!self)
        co_return std::nullopt;
    m_discovering = false;
    if (!snapshot)
        co_return snapshot.failure();
    m_server = snapshot.value().server;
    const Offer offered = offer(snapshot.value().applications, QCoreApplication::applicationPid());
    m_held = false;
    m_apps.assign(offered.apps);
    m_apps.select(preselect(offered));
    co_return std::nullopt;
}

void Picker::open()
{
    m_follow.start();
}

void Picker::close()
{
    m_follow.stop();
}

QCoro::Task<> Picker::refresh()
{
    if (!m_follow.isActive() || m_discovering || m_refreshing)
        co_return;
    const QPointer<Picker> self(this);
    m_refreshing = true;
    const Outcome<Snapshot> snapshot = co_await m_capture.snapshot();
    if (!self)
        co_return;
    m_refreshing = false;
    // A listing that fails now says nothing new: the panel keeps what it shows, and List again
    // tells the user why.
    if (!snapshot || !m_follow.isActive() || m_discovering)
        co_return;
    const Offer offered = offer(snapshot.value().applications, QCoreApplication::applicationPid());
    // Assigning an unchanged list would close an open App list under the user's pointer.
    if (offered.apps == m_apps.apps())
        co_return;
    m_server = snapshot.value().server;
    const qint32 selected = m_apps.selected();
    m_apps.assign(offered.apps);
    if (selected != 0)
        m_apps.select(m_apps.lists(selected) ? selected : 0);
    else
        m_apps.select(m_held ? 0 : preselect(offered));
}

qint32 Picker::preselect(const Offer& offered) const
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
