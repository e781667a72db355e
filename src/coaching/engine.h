#pragma once

#include "coaching/model.h"

#include <QObject>
#include <QString>

// Which source made the cards on show, or what is under way, and the words the user reads for
// each: the one place those words are written.
namespace engine {
Q_NAMESPACE

enum class State {
    Idle,        // nothing coached in this session yet
    Guide,       // the practice guide's cards; no model, or its answer failed screening
    Thinking,    // the guide's cards, and the model is working
    Model,       // the model's screened cards
    Unavailable, // the guide's cards; the model call failed
    Paused,      // the guide's cards; the session stopped while the model worked
};
Q_ENUM_NS(State)

// The engine label: "Practice guide", "Thinking locally…" and so on; empty when idle.
QString label(State state);

// What the status footer reads: the engine label, or before any coaching whether the model is
// ready.
QString footer(State state, bool available);
// The same followed by the model's side, whatever the state: the model's name when it is ready
// and, when it is not, why in a few words.
// `alternative`: the chosen server does not answer, but one other local server does.
QString footer(State state, Model::Readiness readiness, const QString& name,
               bool alternative = false);

} // namespace engine
