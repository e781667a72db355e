#pragma once

#include "session/coach.h"

#include <QObject>
#include <QQmlEngine>

// The Coach's two asynchronous steps as QML starts them; what comes of them shows in the
// Coach's fields. They are not on the Coach itself: the session library stays free of Qt Qml,
// and Qt 6.4 gives a C++ object's QML extension no methods.
class CoachSteps : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Discovers meeting applications and opens the picker.
    Q_INVOKABLE void choose(Coach* coach) const;
    // Starts listening to the selected application.
    Q_INVOKABLE void begin(Coach* coach) const;
};
