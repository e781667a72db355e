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

    // The engine label, or before any coaching whether the model is ready, naming the model
    // when it is ready and, when it is not, why; `alternative`: another server answers.
    Q_INVOKABLE QString detailed(engine::State state, Model::Readiness readiness,
                                 const QString& name, bool alternative = false) const;
};
