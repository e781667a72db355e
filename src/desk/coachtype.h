#pragma once

#include "coaching/engine.h"
#include "session/coach.h"

#include <QObject>
#include <QQmlEngine>

// Makes the session object known to QML as a type, so components can require it.
struct CoachForeign {
    Q_GADGET
    QML_FOREIGN(Coach)
    QML_NAMED_ELEMENT(Coach)
    QML_UNCREATABLE("The host owns the one session.")
};

// The states of the Coach's `engine`, as Engine.Guide, Engine.Thinking and so on.
namespace EngineForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(engine)
QML_NAMED_ELEMENT(Engine)
} // namespace EngineForeign
