#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <cstdint>
#include <functional>
#include <memory>

struct pw_context;
struct pw_core;
struct pw_stream;
struct pw_thread_loop;

// A process that makes PipeWire connections for us: a child that connects to the server's socket
// and hands each connection over. The server records the child as the connecting process, so a
// stream of ours on such a connection is the child's, as the server vouches; several streams on
// stand-ins of one child belong to one application.
class Standin {
public:
    // `socket` is the server's socket path; empty means the environment's.
    explicit Standin(QString socket = {});
    ~Standin();
    Standin(const Standin&) = delete;
    Standin& operator=(const Standin&) = delete;

    // Starts the child (a Playback on it does, when it has not been); false when it cannot run.
    bool start();
    // A new connection made by the child, or -1.
    int connect();
    qint32 pid() const { return m_pid; }

private:
    QByteArray m_path;
    int m_control = -1;
    qint32 m_pid = 0;
};

// A playback stream of our own: 16-bit mono at `rate`, listed under an application name, on a
// connection of `standin` (or of this process, without one, to the server at `socket` or the
// environment's). PipeWire's real-time thread asks
// `fill` for each buffer's samples, so a benchmark knows to the sample what it handed over when.
class Playback {
public:
    using Fill = std::function<void(qint16* samples, uint32_t frames)>;

    Playback(QByteArray name, QByteArray application, int rate, Fill fill,
             std::shared_ptr<Standin> standin = nullptr, QString socket = {});
    ~Playback();
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    // Connects the stream and starts its thread; false when PipeWire refuses either.
    bool start();
    // Ends the thread and the stream; `fill` is not called after this returns.
    void stop();
    // The process the server records for the stream.
    qint32 pid() const;

private:
    static void onProcess(void* data);
    bool connect();
    struct Handles;

    QByteArray m_name;
    QByteArray m_application;
    int m_rate;
    Fill m_fill;
    std::shared_ptr<Standin> m_standin;
    QString m_socket;
    std::unique_ptr<Handles> m_handles;
};

// A fill that plays `samples` over and over.
Playback::Fill repeating(QVector<qint16> samples);
