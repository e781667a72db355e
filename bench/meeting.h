#pragma once

// What the end-to-end and endurance benchmarks share: a simulated meeting application that
// speaks client sentences into PipeWire, those sentences, and going live on it.
#include "base/outcome.h"
#include "listening/audio.h"
#include "support/listening/playback.h"
#include "support/measure.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class Coach;
class QCoreApplication;

namespace meeting {

constexpr int rate = audio::sampleRate;

// The simulated meeting application: a playback stream of our own that plays silence until
// go(), then its programme (once, or again and again), and notes the monotonic time at which
// the last sample of each sentence is handed to PipeWire.
class Speaker {
public:
    Speaker(std::vector<qint16> programme, std::vector<std::size_t> ends, bool loop)
        : m_programme(std::move(programme)), m_ends(std::move(ends)), m_loop(loop),
          m_times(m_ends.size())
    {
        for (auto& time : m_times)
            time.store(0);
    }
    bool start() { return m_playback.start(); }
    // The process the server records for the stream: a stand-in, as this process's own streams
    // are never captured.
    qint32 pid() const { return m_playback.pid(); }
    void go() { m_going.store(true); }
    // When sentence `index` ended, in monotonic nanoseconds; 0 while it has not.
    qint64 end(std::size_t index) const { return m_times[index].load(); }

private:
    // PipeWire's real-time thread.
    void fill(qint16* samples, uint32_t frames)
    {
        const qint64 now = measure::now();
        const std::size_t size = m_programme.size();
        for (uint32_t index = 0; index < frames; ++index) {
            qint16 sample = 0;
            if (m_going.load(std::memory_order_relaxed) && (m_loop || m_position < size)) {
                const std::size_t at = m_position % size;
                sample = m_programme[at];
                ++m_position;
                if (!m_loop && m_next < m_ends.size() && m_ends[m_next] == m_position)
                    m_times[m_next++].store(now);
            }
            samples[index] = sample;
        }
    }

    std::vector<qint16> m_programme;
    std::vector<std::size_t> m_ends;
    bool m_loop;
    std::vector<std::atomic<qint64>> m_times;
    std::atomic<bool> m_going{false};
    std::size_t m_position = 0;
    std::size_t m_next = 0;
    // Last, so that its thread has stopped before the state it fills from goes.
    Playback m_playback{"meeting", "Zoom Workplace", rate,
                        [this](qint16* samples, uint32_t frames) { fill(samples, frames); },
                        std::make_shared<Standin>()};
};

struct Sentence {
    QString text;
    std::vector<qint16> samples;
    std::size_t voice = 0; // samples up to the end of the voice
};

// The client sentences the benchmarks speak (flite's rms voice), with the end of each voice;
// empty with `error` set when flite fails.
std::vector<Sentence> sentences(QString& error);

// Opens the picker and starts listening to the speaker; an error text, empty on success.
// `started`, when given, is set to the milliseconds from "Start listening" to live.
QCoro::Task<QString> listen(Coach& coach, qint32 speakerPid, double* started = nullptr);

// Runs `benchmark` once the event loop has started, and returns its status when it ends.
// The Whisper model folder for a --speech-model value, a name in the Hugging Face cache or a
// folder; empty for "none". A failure says what is missing.
Outcome<QString> speechModel(const QString& value);

int exec(QCoreApplication& application, const std::function<QCoro::Task<int>()>& benchmark);

} // namespace meeting
