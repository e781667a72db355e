#pragma once

#include "base/outcome.h"
#include "listening/audio.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// A running application that owns at least one playback stream.
struct App {
    qint32 pid = 0;
    QString name;
    friend bool operator==(const App&, const App&) = default;
};

// A playback stream and the process id of the application that owns it, if known.
struct PlaybackStream {
    std::optional<qint32> owner;
};

// The connected audio server; opaque to everything but the capture service.
struct AudioServer {
    QString id;
    friend bool operator==(const AudioServer&, const AudioServer&) = default;
};

// One snapshot of the audio server: its playback streams and the applications that own them.
struct Snapshot {
    AudioServer server;
    QList<PlaybackStream> streams;
    QList<App> applications;
};

// The capture of one application's playback streams, delivered in the audio:: format.
class CaptureStream {
public:
    virtual ~CaptureStream() = default;

    // Names the receiver of the captured audio, which runs on the main thread for every chunk;
    // fails when the stream cannot deliver to it.
    virtual std::optional<Failure> deliverTo(std::function<void(const Chunk&)> sink) = 0;
    // Registers a watcher told, on the main thread, whether any playback stream of the
    // application feeds the capture: once capture has started, then on every change.
    virtual void watchFeed(std::function<void(bool fed)> watcher) = 0;
    // Opens the capture stream on the audio server and links the application's playback streams
    // into it; resumes on the main thread with a failure when that cannot be done.
    virtual QCoro::Task<std::optional<Failure>> open() = 0;
    // Unlinks and closes the stream and waits until the server has done so (callers ignore its
    // errors).
    virtual QCoro::Task<std::optional<Failure>> close() = 0;
    // Unlinks and closes the stream without waiting. Once closed, and once destroyed, the stream
    // calls neither the sink nor the watcher.
    virtual void closeNow() = 0;
};

// The audio server's capture service: snapshots of who plays, and per-application capture.
class Capture {
public:
    virtual ~Capture() = default;

    // Takes a snapshot of the server; fails with a description when it cannot be reached.
    virtual QCoro::Task<Outcome<Snapshot>> snapshot() = 0;

    // Makes (but does not open) a capture of the application's playback streams on the server,
    // for one owner, who may let it go at any time, also while it opens or closes. `stopped`
    // reports that the capture stopped because of an error; it may be called on any thread.
    virtual std::unique_ptr<CaptureStream> stream(const App& application, const AudioServer& server,
                                                  std::function<void(Failure)> stopped) = 0;
};
