/*
 * Builds a Coach on the doubles, with a factory that makes a new Listener over the same speech and
 * capture at each call.
 */
#include "scriptedsession.h"

#include "listening/listener.h"

ScriptedSession::ScriptedSession()
    : coach(model, capture, [this] { return std::make_shared<Listener>(speech, capture); })
{
    speech.add(QStringLiteral("en-US"));
}

void ScriptedSession::offer(const QList<QPair<int, QString>>& apps)
{
    Content content;
    content.displays << Display{QStringLiteral("pipewire-0")};
    // The window and the application share a pid, which ties the stream to its name.
    for (const auto& [pid, name] : apps) {
        content.windows << Window{pid};
        content.applications << App{pid, name};
    }
    capture.listing = content;
}
