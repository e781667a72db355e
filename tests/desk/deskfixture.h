#pragma once

// The Desk's QML on a real Coach, driven by clicks and key presses on its window: the common
// part of the Desk's tests. Each test class derives from it; a fresh rig is made for every case.

#include "coaching/engine.h"
#include "desk/driver.h"
#include "rig.h"

#include <QObject>
#include <QSize>
#include <QVariant>
#include <memory>

class DeskFixture : public QObject, protected Driver {
    Q_OBJECT

public:
    DeskFixture();
    ~DeskFixture() override;

protected:
    std::unique_ptr<Rig> rig;

    QObject* coach() const { return rig->coach(); }
    QVariant field(const char* name) const { return coach()->property(name); }
    engine::State engine() const { return field("engine").value<engine::State>(); }

    // Picks an application in the picker's list by its name.
    bool pick(const QString& label) const;
    // The recognizer hears the words, and they reach the session.
    bool hear(const QString& words) const;
    // Waits for a session flag to be set.
    bool becomes(const char* flag) const;
    // Opens the picker on two applications, Zoom being preselected.
    bool openPicker();
    // Through the picker, with consent, to a live session on Zoom.
    bool goLive();
    // Makes the window this size, below its usual minimum if need be (as on a small screen), and
    // waits for its content to follow.
    bool resizeTo(QSize size) const;
    // Clicks a practice chip and waits for its three cards.
    bool practise(int chip);

private slots:
    void initTestCase();
    void init();
    // The rig lets held calls go and waits for the session's tasks before it goes.
    void cleanup();
};
