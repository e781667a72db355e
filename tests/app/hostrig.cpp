/*
 * Joins a scripted session, the model settings and the real host in one object, through which a
 * test launches the window and reaches the objects behind it.
 */
#include "hostrig.h"

#include "app/host.h"
#include "coaching/localmodel.h"
#include "doubles/scriptedsession.h"
#include "session/modelsettings.h"
#include "support/modelserver.h"

namespace {

// A model that nothing answers for, so that the settings view has one to describe.
LocalModel::Settings unanswered()
{
    LocalModel::Settings settings;
    settings.url = QStringLiteral("http://127.0.0.1:%1/v1").arg(ModelServer::unused());
    return settings;
}

} // namespace

// The order of the members matters: settings is built from model and file, and host from the
// session's coach and settings, so each is made after what it is given and destroyed before it.
struct HostRig::Parts {
    ScriptedSession session;
    LocalModel model{unanswered()};
    SettingsFile file;
    ModelSettings settings{model, file};
    Host host{session.coach, &settings};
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

QObject* HostRig::settings() const
{
    return &m_parts->settings;
}

QQuickWindow* HostRig::window() const
{
    return m_parts->host.window();
}

void HostRig::choose()
{
    m_parts->session.coach.choose();
}

// True only when the coach is neither choosing nor at consent; either one alone makes it false.
bool HostRig::stopped() const
{
    return !m_parts->session.coach.choosing() && !m_parts->session.coach.consent();
}
