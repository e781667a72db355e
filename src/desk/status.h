#pragma once

#include "coaching/engine.h"

#include <QObject>
#include <QQmlEngine>

// The status footer's words, taken from where the engine labels are written.
class Status : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The engine label, or before any coaching whether the model is ready.
    Q_INVOKABLE QString footer(engine::State state, bool available) const;
};
