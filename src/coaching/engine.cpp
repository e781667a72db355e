/*
 * Builds the words for the engine's state and for the model's side of the footer. The short
 * footer() uses label() for every state but Idle; the long one starts from the short one and may
 * add a model part after a middle dot. Nothing is stored here, so the text depends on the
 * arguments alone.
 */
#include "coaching/engine.h"

namespace engine {

QString label(State state)
{
    switch (state) {
    case State::Idle:
        return {};
    case State::Guide:
        return QStringLiteral("Practice guide");
    case State::Thinking:
        return QStringLiteral("Thinking locally\u2026");
    case State::Model:
        return QStringLiteral("Local model");
    case State::Unavailable:
        return QStringLiteral("Practice guide \u00B7 AI unavailable");
    case State::Paused:
        return QStringLiteral("Paused");
    }
    Q_UNREACHABLE();
    return {};
}

QString footer(State state, bool available)
{
    if (state != State::Idle)
        return label(state);
    return available ? QStringLiteral("Local model ready") : QStringLiteral("Practice guide only");
}

// Guide with Missing reads "Practice guide · model not listed"; Idle with Ready and the name
// "llama3.2" reads "Local model ready · llama3.2". The alternative flag counts only for
// Unreachable.
QString footer(State state, Model::Readiness readiness, const QString& name, bool alternative)
{
    using Readiness = Model::Readiness;
    // The model's side: its name while it is ready, else why it cannot be used.
    QString model;
    switch (readiness) {
    case Readiness::Ready:
        model = name;
        break;
    // Leaves the model part empty, so the state's words stand alone without a separator.
    case Readiness::Unavailable:
        break;
    case Readiness::Refused:
        model = QStringLiteral("address refused");
        break;
    case Readiness::Unreachable:
        model = alternative ? QStringLiteral("server stopped; another answers")
                            : QStringLiteral("no model server");
        break;
    case Readiness::Late:
        model = QStringLiteral("no answer in time");
        break;
    case Readiness::Oversized:
        model = QStringLiteral("listing too large");
        break;
    case Readiness::Missing:
        model = QStringLiteral("model not listed");
        break;
    case Readiness::Empty:
        model = QStringLiteral("server has no model");
        break;
    case Readiness::Several:
        model = QStringLiteral("choose a server");
        break;
    case Readiness::Declining:
        model = QStringLiteral("chat requests fail");
        break;
    }
    const QString shown = footer(state, readiness == Readiness::Ready);
    return model.isEmpty() ? shown : shown + QStringLiteral(" \u00B7 ") + model;
}

} // namespace engine
