#pragma once

#include "listening/audio.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QVector>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

// An appendable queue of 16 kHz mono samples for one recognition task. Appended on the main
// thread, drained by the recognizer's worker thread. Chunks are kept as they came (their sample
// arrays are implicitly shared, so appending copies nothing).
class Request {
public:
    // Set by whoever makes the request, before a task is started with it.
    // Whether the task reports its hypothesis each time it changes, before the utterance ends.
    bool reportsHypotheses = false;
    // Words to prefer; a recognizer adds those its vocabulary lacks.
    QStringList contextualStrings;
    // Whether a final result carries the audio of its utterance, for a second recognizer to
    // hear again.
    bool keepsAudio = false;

    // Audio kept waiting for a recognizer at most; older chunks are dropped beyond it, so a
    // request that nobody drains (between tasks, or after a task gave up) cannot grow unbounded.
    static constexpr std::size_t capacity = audio::samples(std::chrono::minutes(1));

    enum class Next { audio, idle, ended };

    void append(const Chunk& chunk);
    // No more audio will come; a task ends its utterance once the queue is drained.
    void endAudio();

    // Worker side: the next chunk in `into` (audio), nothing within `patience` (idle), or the end
    // of the audio or a stop request (ended).
    Next take(QVector<qint16>& into, std::stop_token stop, std::chrono::milliseconds patience);
    // Worker side: the part of a taken chunk that the task ended before using, put back in front.
    void giveBack(QVector<qint16> samples);
    // Moves every sample still queued here to the front of `next`, ahead of what it holds, so
    // that what reached an ended task is heard by the following one.
    void handOver(Request& next);

    // Samples waiting to be taken.
    std::size_t queued() const;
    // Samples ever appended, dropped ones included.
    std::size_t received() const;

private:
    // Drops the oldest chunks beyond the capacity; with the mutex held.
    void trim();

    mutable std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::deque<QVector<qint16>> m_chunks;
    std::size_t m_queued = 0;
    std::size_t m_received = 0;
    bool m_ended = false;
};

// What a recognition task reports: the best transcription so far and whether it is final.
struct Recognition {
    QString text;
    bool isFinal = false;
    // A final result's utterance when the request asked for it: from a margin before the voice
    // began to the end of the silence that ended it, as the recognizer heard it.
    QVector<qint16> audio = {};
};

// Why a recognition task ended without a final result. The values are the codes shown with a
// description; noSpeech's is the one the listening rules know.
enum class SpeechError : int {
    // The task heard no words: an utterance without words, or the audio ended before one began.
    // Not a failure of the service.
    noSpeech = 1110,
    modelFailed = 1201,  // the model could not be loaded
    startFailed = 1202,  // decoding could not begin
    decodeFailed = 1203, // the audio could not be decoded
    endFailed = 1204,    // the utterance could not be finished
};

// An error that ended a task, with a sentence fit to show.
struct SpeechFailure {
    SpeechError kind = SpeechError::decodeFailed;
    QString description;
};

// Called any number of times, on the recognizer's own thread, with a result, an error or both.
// A final result or an error ends the task.
using ResultHandler =
    std::function<void(std::optional<Recognition> result, std::optional<SpeechFailure> error)>;

class RecognitionTask {
public:
    virtual ~RecognitionTask() = default;
    // Stops recognition; the handler may still be called afterwards.
    virtual void cancel() = 0;
};

class Recognizer {
public:
    virtual ~Recognizer() = default;
    // The locale it was made for, such as "en-US".
    virtual QString locale() const = 0;
    // Whether its model can be used.
    virtual bool isAvailable() const = 0;
    virtual std::shared_ptr<RecognitionTask> recognize(std::shared_ptr<Request> request,
                                                       ResultHandler handler) = 0;
};

// The speech service: recognizers by locale, on this machine.
class Speech {
public:
    virtual ~Speech() = default;
    // Gets the speech models ready for a listening session; resumes later on the main thread.
    virtual QCoro::Task<> prepare() = 0;
    // A recognizer for a locale such as "en-US", or none when the locale has no model.
    virtual std::shared_ptr<Recognizer> recognizer(const QString& locale) = 0;
};
