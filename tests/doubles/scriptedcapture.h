#pragma once

#include "listening/capture.h"

#include <QObject>
#include <QTimer>
#include <QVector>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

// What happened to one stream made by ScriptedCapture. The record outlives the stream, so a test
// can still send a stop report after the owner has let the stream go.
struct ScriptedStreamRecord {
    App application;
    AudioServer server;
    std::function<void(Failure)> stopped;
    std::function<void(const Chunk&)> sink;
    // The feed watcher, from watchFeed.
    std::function<void(bool)> watcher;
    int outputs = 0;  // deliverTo calls, successful or not
    int starts = 0;   // open calls
    int stops = 0;    // close calls (awaited)
    int stopsNow = 0; // closeNow calls
    bool started = false;
    bool holding = false; // open waiting for releaseStart()
    bool alive = true;    // false once the stream object is destroyed
};

// A capture service whose snapshots, stream set-up and audio the test drives.
//
// Listing: snapshot() answers `listing` asynchronously on the main thread, or, with
// `holdListing`, waits for releaseListing(). Streams: each stream() call is recorded; the stream
// fails deliverTo with `outputFailure`, open with `startFailure` (after waiting for
// releaseStart() when `holdStart` is set), and close with `stopFailure`, as set at the time
// of the call. Audio: deliver() and play() call the latest stream's sink on the main thread;
// reportStop() calls its stop callback from the calling thread (any thread).
class ScriptedCapture : public QObject, public Capture {
    Q_OBJECT
public:
    using QObject::QObject;

    Outcome<Snapshot> listing = Snapshot{};
    bool holdListing = false;
    int listings = 0;

    std::optional<Failure> outputFailure;
    std::optional<Failure> startFailure;
    bool holdStart = false;
    std::optional<Failure> stopFailure;

    QCoro::Task<Outcome<Snapshot>> snapshot() override;
    std::unique_ptr<CaptureStream> stream(const App& application, const AudioServer& server,
                                          std::function<void(Failure)> stopped) override;

    // Answers pending snapshot() calls with `listing` as it is now.
    void releaseListing();
    // Completes pending open() calls with `startFailure` as it is now.
    void releaseStart();
    bool listingPending() const { return m_listingsPending > 0; }
    bool startPending() const;

    const std::vector<std::shared_ptr<ScriptedStreamRecord>>& streams() const { return m_streams; }
    std::shared_ptr<ScriptedStreamRecord> last() const;

    // Hands one buffer to the latest stream's sink, if an output was added and the stream still
    // exists; also after it was closed, to show that late buffers are dropped by the receiver.
    void deliver(const Chunk& chunk);
    void deliver(const QVector<qint16>& samples);
    // Plays samples to the latest stream in real time: `size` samples every size / 16 kHz.
    // Emits played() after the last chunk.
    void play(const QVector<qint16>& samples, int size = 1600);
    bool playing() const { return m_player.isActive(); }
    // Tells the latest stream's feed watcher, on the calling (main) thread, whether the
    // application's streams feed it; nothing once the stream is destroyed.
    void feed(bool fed);
    // Reports that the latest stream stopped because of an error.
    void reportStop(const Failure& failure);

signals:
    void listingReleased();
    void startReleased();
    void played();

private:
    std::vector<std::shared_ptr<ScriptedStreamRecord>> m_streams;
    int m_listingsPending = 0;
    QTimer m_player;
    QVector<qint16> m_playing;
    qsizetype m_played = 0;
    int m_size = 1600;
};
