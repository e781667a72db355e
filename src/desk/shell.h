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

// What the Desk's buttons ask of the session and of the window that the view cannot do alone.
class Shell : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Starts discovery; the task runs on by itself and nothing waits for it here.
    Q_INVOKABLE void choose(Coach* coach) const;
    // Starts listening to the selected application, likewise.
    Q_INVOKABLE void begin(Coach* coach) const;
    // Puts the window titled "Murmurline" above other windows or back among them. Returns
    // whether such a window was found.
    Q_INVOKABLE bool keepOnTop(bool on) const;
    // Linux has no application hide: every window of the program is minimised instead.
    Q_INVOKABLE void minimise() const;
};
