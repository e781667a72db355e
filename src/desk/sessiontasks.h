#pragma once

#include <QObject>
#include <QQmlEngine>

class Coach;

// Starts the session's asynchronous steps for the Desk's buttons: QML cannot hold a coroutine.
class SessionTasks : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Starts discovery; the task runs on by itself and nothing waits for it here.
    Q_INVOKABLE void choose(Coach* coach) const;
    // Starts listening to the selected application, likewise.
    Q_INVOKABLE void begin(Coach* coach) const;
};
