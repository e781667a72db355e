#pragma once

// A real Coach and Listener on scripted speech, capture and model services: the common part of
// the tests of discovery and session control. Each test class derives from it; a fresh Coach is
// made for every case.

#include "listening/capture.h"
#include "session/coach.h"

#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

class Listener;
class ScriptedCapture;
class ScriptedModel;
class ScriptedSpeech;

inline const AudioServer server{QStringLiteral("pipewire-0")};
inline const App zoom{4242, QStringLiteral("Zoom Workplace")};
inline const App firefox{31, QStringLiteral("Firefox")};

// This program's own process id.
inline qint32 own()
{
    return qint32(QCoreApplication::applicationPid());
}

// A snapshot where every application owns one playback stream.
Snapshot owning(const QList<App>& apps);

class ControlFixture : public QObject {
    Q_OBJECT

public:
    ControlFixture();
    ~ControlFixture() override;

protected:
    // Lists `snapshot` through choose() and waits until it has ended.
    bool discover(const Outcome<Snapshot>& snapshot);
    // Discovers Zoom, consents and starts; waits until begin() has ended.
    bool listen();

    std::unique_ptr<ScriptedModel> m_model;
    std::unique_ptr<ScriptedSpeech> m_speech;
    std::unique_ptr<ScriptedCapture> m_capture;
    std::unique_ptr<Coach> m_coach;
    // Every listener the Coach made, until it is deleted.
    std::vector<QPointer<Listener>> m_made;

private slots:
    void init();
    void cleanup();
};
