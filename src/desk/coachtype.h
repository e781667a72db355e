#pragma once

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
