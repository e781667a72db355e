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

QString footer(State state, Model::Readiness readiness, const QString& name)
{
    using Readiness = Model::Readiness;
    if (state != State::Idle || readiness == Readiness::Unavailable)
        return footer(state, readiness == Readiness::Ready);
    const QString only = footer(State::Idle, false) + QStringLiteral(" \u00B7 ");
    switch (readiness) {
    case Readiness::Ready:
        return name.isEmpty() ? footer(State::Idle, true)
                              : footer(State::Idle, true) + QStringLiteral(" \u00B7 ") + name;
    case Readiness::Unavailable:
        return footer(State::Idle, false);
    case Readiness::Refused:
        return only + QStringLiteral("address refused");
    case Readiness::Unreachable:
        return only + QStringLiteral("no model server");
    case Readiness::Late:
        return only + QStringLiteral("no answer in time");
    case Readiness::Oversized:
        return only + QStringLiteral("listing too large");
    case Readiness::Missing:
        return only + QStringLiteral("model not listed");
    case Readiness::Empty:
        return only + QStringLiteral("server has no model");
    case Readiness::Several:
        return only + QStringLiteral("choose a server");
    case Readiness::Declining:
        return only + QStringLiteral("chat requests fail");
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace engine
