#pragma once

// A Listener on scripted speech and capture services, with everything it reports written down:
// the common part of the Listener's tests.

#include "doubles/scriptedcapture.h"
#include "doubles/scriptedspeech.h"
#include "listening/listener.h"

#include <QStringList>
#include <memory>
#include <optional>

inline const App meeting{4242, QStringLiteral("Zoom Workplace")};
inline const AudioServer server{QStringLiteral("pipewire-0")};

// What start() returned, once it has.
struct Started {
    bool returned = false;
    std::optional<Failure> error;
};

struct ListenerRig {
    ScriptedSpeech speech;
    ScriptedCapture capture;
    std::unique_ptr<Listener> listener = std::make_unique<Listener>(speech, capture);
    std::shared_ptr<Started> started = std::make_shared<Started>();
    // "text|1" for update(text, true), "text|0" for update(text, false).
    QStringList updates;
    QStringList failures;
    bool offMainThread = false;

    ListenerRig();

    // Starts on the meeting application; the Listener may be let go while it starts.
    void begin();
    // Starts with an en-US recognizer and waits until the first task runs.
    std::shared_ptr<ScriptedRecognizer> running();
};

// Lets posted work (results, stop reports) run; timers are not waited for.
void runPostedWork();
