#include "hostrig.h"

#include "app/host.h"
#include "doubles/scriptedsession.h"

struct HostRig::Parts {
    ScriptedSession session;
    Host host{session.coach};
};

HostRig::HostRig() : m_parts(std::make_unique<Parts>())
{
    m_parts->session.offer({{4242, QStringLiteral("Zoom")}});
}

// The host goes before the session it shows.
HostRig::~HostRig() = default;

bool HostRig::launch(bool smoke, const QString& notice)
{
    return m_parts->host.launch(smoke, notice);
}

QObject* HostRig::coach() const
{
    return &m_parts->session.coach;
}

QQuickWindow* HostRig::window() const
{
    return m_parts->host.window();
}

void HostRig::choose()
{
    m_parts->session.coach.choose();
}

bool HostRig::stopped() const
{
    return !m_parts->session.coach.choosing() && !m_parts->session.coach.consent();
}
