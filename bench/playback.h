#pragma once

#include <QByteArray>
#include <cstdint>
#include <functional>

struct pw_stream;
struct pw_thread_loop;

// A playback stream of our own on the PipeWire server the environment names: 16-bit mono at
// `rate`, listed under an application name and process id. PipeWire's real-time thread asks
// `fill` for each buffer's samples, so a benchmark knows to the sample what it handed over when.
class Playback {
public:
    using Fill = std::function<void(qint16* samples, uint32_t frames)>;

    Playback(QByteArray name, QByteArray application, qint32 pid, int rate, Fill fill);
    ~Playback();
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    // Connects the stream and starts its thread; false when PipeWire refuses either.
    bool start();
    // Ends the thread and the stream; `fill` is not called after this returns.
    void stop();

private:
    static void onProcess(void* data);

    QByteArray m_name;
    QByteArray m_application;
    qint32 m_pid;
    int m_rate;
    Fill m_fill;
    pw_thread_loop* m_loop = nullptr;
    pw_stream* m_stream = nullptr;
};
