/*
 * Joins a coach to a scripted model and capture, and on destruction lets every held call finish
 * while those objects still exist.
 */
#include "doubles/scriptedsession.h"

#include "listening/listener.h"

#include <QtCore/qtestsupport_core.h>

ScriptedSession::ScriptedSession()
    : coach(model, capture, [this] { return std::make_unique<Listener>(speech, capture); })
{
    speech.add(QStringLiteral("en-US"));
}

ScriptedSession::~ScriptedSession()
{
    coach.stop();
    // Holding is switched off before the releases, so that a listing or start begun during the
    // wait below cannot be held again.
    capture.holdListing = false;
    capture.holdStart = false;
    capture.releaseListing();
    capture.releaseStart();
    while (model.release()) {
    }
    if (!QTest::qWaitFor([this] { return !coach.loading() && coach.tasks() == 0; }, 10000))
        qWarning("The session's tasks did not end; their frames are left behind.");
}

void ScriptedSession::offer(const QList<QPair<int, QString>>& apps)
{
    Snapshot snapshot;
    snapshot.server = AudioServer{QStringLiteral("pipewire-0")};
    for (const auto& [pid, name] : apps) {
        // The stream and the application share the pid.
        snapshot.streams << PlaybackStream{pid};
        snapshot.applications << App{pid, name};
    }
    capture.listing = snapshot;
}
