#pragma once

#include "listening/capture.h"
#include "listening/pipewire/connection.h"
#include "listening/pipewire/handles.h"
#include "listening/pipewire/relay.h"
#include "listening/pipewire/ring.h"

#include <QCoroTask>
#include <QObject>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace pipewire {

// The capture of one application: one input stream of our own, fed by links from every output
// port of that application's playback streams. PipeWire sums what several links bring to one
// port, so the streams are mixed (and clamped to 16 bits) by the server's adapter. Its links
// and the following of a restarted application are in links.cpp. Its one owner may let it go at
// any time, also while open() or close() waits: no callback runs afterwards, and the wait
// resumes with a failure without touching the capture again.
class AppCapture final : public CaptureStream {
public:
    AppCapture(QString remote, App application, AudioServer server,
               std::function<void(Failure)> stopped);
    ~AppCapture() override;
    AppCapture(const AppCapture&) = delete;
    AppCapture& operator=(const AppCapture&) = delete;

    // On the main thread.
    std::optional<Failure> deliverTo(std::function<void(const Chunk&)> sink) override;
    void watchFeed(std::function<void(bool fed)> watcher) override;
    QCoro::Task<std::optional<Failure>> open() override;
    QCoro::Task<std::optional<Failure>> close() override;
    void closeNow() override;

private:
    // What a waiting open() or close() reads after it resumes; it outlives the capture.
    struct Waits {
        Relay started;
        Relay stopped;
        bool shut = false;
    };

    // Ends everything: no callback runs afterwards, and a waiting open() or close() resumes.
    void shutdown();
    // Realtime thread: copies one buffer into the ring.
    static void onProcess(void* data);
    // Loop thread.
    static void onSignal(void* data, uint64_t count);
    static void onRecheck(void* data, uint64_t expirations);
    static void onState(void* data, pw_stream_state old, pw_stream_state state, const char* error);
    void makeStream(Connection& connection);
    bool ready() const;
    void wakeStart();
    void lose();
    void report(const QString& description);
    void reconcile();
    void tell(bool fed);
    // Main thread.
    void drain();

    QString m_remote;
    App m_application;
    AudioServer m_server;
    std::function<void(Failure)> m_stopped;
    std::function<void(const Chunk&)> m_sink;
    std::function<void(bool)> m_watcher;

    // Declared before the connection: they outlive its loop thread, which posts to them.
    std::shared_ptr<Waits> m_waits = std::make_shared<Waits>();
    QObject m_drains;
    Ring m_ring;

    std::unique_ptr<Connection> m_connection;
    // The same connection, for the loop thread's callbacks, which can run before Connection::open()
    // returns.
    Connection* m_opened = nullptr;
    // What is made on the connection's loop, in teardown order; it goes before the connection,
    // once the loop thread has stopped.
    struct Made {
        Source signal;
        // Looks again, while nothing feeds the capture, for the process the application
        // restarted as.
        Source recheck;
        StreamHandle stream;
        Hook streamListener;
        std::map<std::pair<uint32_t, uint32_t>, Proxy<pw_link>> links;
    };
    std::unique_ptr<Made> m_made;

    // Shared with the loop and realtime threads.
    std::atomic<bool> m_pending{false};
    std::atomic<bool> m_live{false};
    std::atomic<bool> m_reported{false};
    std::atomic<bool> m_quiet{false};

    // Loop thread (or under the loop lock).
    uint32_t m_node = SPA_ID_INVALID;
    bool m_running = false;
    QString m_failure;
    // The process whose streams are captured: the chosen one, or the one it restarted as.
    Follower m_follower;
    // Whether links feed the capture, as last told to the main thread.
    std::optional<bool> m_fed;

    // Main thread.
    bool m_delivering = false;
};

} // namespace pipewire
