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

} // namespace engine
