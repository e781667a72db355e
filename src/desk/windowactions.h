#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QWindow>

// What the Desk's header and menus ask of the window it sits in, which QML cannot do alone.
class WindowActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Puts the window above other windows or back among them; false without a window.
    Q_INVOKABLE static bool keepOnTop(QWindow* window, bool on);
    // Linux has no application hide: the window is minimised instead, and stays in the task bar.
    Q_INVOKABLE static void minimise(QWindow* window);
    // Ends the program; the host stops the session as the application quits.
    Q_INVOKABLE static void quit();
};
