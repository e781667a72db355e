#pragma once

#include "base/outcome.h"
#include "listening/audio.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

// A running application that owns at least one playback stream.
struct App {
    qint32 pid = 0;
    QString name;
    friend bool operator==(const App&, const App&) = default;
};

// A playback stream ("window") and the process id of the application that owns it, if known.
struct Window {
    std::optional<qint32> owner;
};

// The connected audio server; opaque to everything but the capture service.
struct DisplayHandle {
    QString id;
    friend bool operator==(const DisplayHandle&, const DisplayHandle&) = default;
};

// One snapshot of what can be captured.
struct Content {
    QList<DisplayHandle> displays;
    QList<Window> windows;
    QList<App> applications;
};

// A piece of captured audio: 16 kHz mono 16-bit samples.
struct Chunk {
    QVector<qint16> samples;
    bool valid = true;
    bool ready = true;
};

// What a capture stream is asked for; mirrors the configuration the listener sets.
struct Configuration {
    bool capturesAudio = true;
    bool excludesCurrentProcessAudio = true;
    int sampleRate = audio::sampleRate;
    int channelCount = 1;
};

// Which application's audio on which server.
struct Filter {
    DisplayHandle display;
    App application;
};

// The capture of one application's audio.
class Stream {
public:
    virtual ~Stream() = default;

    // Registers the audio output. The sink runs on the main thread for every chunk.
    virtual std::optional<Failure> addOutput(std::function<void(const Chunk&)> sink) = 0;
    // Registers a watcher told, on the main thread, whether any playback stream of the
    // application feeds the capture: once capture has started, then on every change.
    virtual void watchFeed(std::function<void(bool fed)> watcher) = 0;
    // Starts capture; resumes on the main thread with a failure when capture cannot start.
    virtual QCoro::Task<std::optional<Failure>> startCapture() = 0;
    // Stops capture and waits until it has stopped (errors are ignored by callers).
    virtual QCoro::Task<std::optional<Failure>> stopCapture() = 0;
    // Stops capture without waiting.
    virtual void stopCaptureNow() = 0;
};

// The platform's capture service: content listing and per-application audio capture.
class Capture {
public:
    virtual ~Capture() = default;

    // Lists applications with playback streams, the streams, and the server; fails with a
    // description when the audio server cannot be reached.
    virtual QCoro::Task<Outcome<Content>> content() = 0;

    // Makes (but does not start) a stream. `stopped` reports that the stream stopped because of
    // an error; it may be called on any thread.
    virtual std::unique_ptr<Stream> stream(const Filter& filter, const Configuration& configuration,
                                           std::function<void(Failure)> stopped) = 0;
};
