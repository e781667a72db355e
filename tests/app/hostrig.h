#pragma once

// The real Host on a real Coach whose services are scripted doubles. Like the Desk's rig, the
// tests reach the Coach only as a QObject, through the properties the window uses.

#include <QObject>
#include <QString>
#include <memory>

class QQuickWindow;

class HostRig {
public:
    HostRig();
    ~HostRig();

    bool launch(bool smoke, const QString& notice = {});
    QObject* coach() const;
    // What the window's settings view edits.
    QObject* settings() const;
    QQuickWindow* window() const;

    // Opens the picker on one application, straight through the session.
    void choose();
    // Whether the Coach's stop() ran since the last call: it clears consent and the picker.
    bool stopped() const;

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};
