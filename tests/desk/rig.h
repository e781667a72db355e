#pragma once

// The real Desk on a real Coach whose services are scripted doubles. The tests reach the Coach
// only as a QObject, through the properties and calls the QML uses.

#include "coaching/cards.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

class QQuickWindow;

class Rig {
public:
    Rig();
    ~Rig();

    // The one session, as QML sees it: read and write its properties by name.
    QObject* coach() const;
    // The Desk's window, built but not shown.
    QQuickWindow* window() const;

    // The next discoveries list these applications (pid, name), each with a playback stream,
    // on one server; or fail with a description.
    void offer(const QList<QPair<int, QString>>& apps);
    void refuse(const QString& description);
    // Discovery and capture start wait while held; the rig lets them go when it goes.
    void holdListing(bool hold);
    void holdStart(bool hold);
    // Lets a held discovery go on.
    void releaseListing();

    // Capture tells whether the application's streams feed it (false: none does).
    void feed(bool fed);
    // Capture hands the listener these samples of the application's sound.
    void deliver(const QVector<qint16>& samples);

    // How many recognition tasks have started: one more after each final result.
    int tasks() const;
    // The recognizer reports text on its latest task; false when no task runs.
    bool hear(const QString& text, bool isFinal = false);

    // The language model: availability, and the answer to the next suggestion (a held one
    // waits until the rig goes).
    void setAvailable(bool available);
    void setModelName(const QString& name);
    void answer(const Cards& cards, bool held = false);
    void fail(const QString& description, bool held = false);

    // Session operations the Desk offers no control for in the state a test needs.
    void choose();

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};
