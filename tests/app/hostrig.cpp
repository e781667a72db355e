#include "hostrig.h"

#include "app/host.h"
#include "doubles/scriptedcapture.h"
#include "doubles/scriptedmodel.h"
#include "doubles/scriptedspeech.h"
#include "listening/listener.h"
#include "session/coach.h"

struct HostRig::Parts {
    ScriptedModel model{false};
    ScriptedCapture capture;
    ScriptedSpeech speech;
    std::unique_ptr<Coach> coach;
    std::unique_ptr<Host> host;
};

HostRig::HostRig() : m_parts(std::make_unique<Parts>())
{
    Parts& parts = *m_parts;
    Content content;
    content.displays << Display{QStringLiteral("pipewire-0")};
    content.windows << Window{4242};
    content.applications << App{4242, QStringLiteral("Zoom")};
    parts.capture.listing = content;
    parts.coach = std::make_unique<Coach>(parts.model, parts.capture, [&parts] {
        return std::make_shared<Listener>(parts.speech, parts.capture);
    });
    parts.host = std::make_unique<Host>(*parts.coach);
}

HostRig::~HostRig()
{
    m_parts->host.reset();
}

bool HostRig::launch(bool smoke)
{
    return m_parts->host->launch(smoke);
}

QObject* HostRig::coach() const
{
    return m_parts->coach.get();
}

QQuickWindow* HostRig::window() const
{
    return m_parts->host->window();
}

void HostRig::choose()
{
    m_parts->coach->choose();
}

bool HostRig::stopped() const
{
    return !m_parts->coach->choosing() && !m_parts->coach->consent();
}
