#pragma once

// A real Coach on scripted services, the common part of the Desk's and the Host's test rigs.

#include "doubles/scriptedcapture.h"
#include "doubles/scriptedmodel.h"
#include "doubles/scriptedspeech.h"
#include "session/coach.h"

#include <QList>
#include <QPair>
#include <QString>

struct ScriptedSession {
    // The model starts unavailable; speech has a recognizer for en-US; discovery finds nothing.
    ScriptedSession();
    // Ends the session and lets every held call go, then waits for the Coach's tasks to end:
    // a task still suspended when the Coach goes would never be freed.
    ~ScriptedSession();

    // The next discoveries list these applications (pid, name), each with a playback stream, on
    // one server.
    void offer(const QList<QPair<int, QString>>& apps);

    ScriptedModel model{false};
    ScriptedCapture capture;
    ScriptedSpeech speech;
    Coach coach;
};
