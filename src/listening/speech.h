#pragma once

#include "coaching/outcome.h"
#include "listening/capture.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

enum class Authorization { notDetermined = 0, denied = 1, restricted = 2, authorized = 3 };

// An appendable queue of 16 kHz mono samples for one recognition task. Appended on the main
// thread, drained by the recognizer's worker thread.
class Request {
public:
    bool requiresOnDeviceRecognition = false;
    bool shouldReportPartialResults = false;
    QStringList contextualStrings;

    void append(const Chunk& chunk);
    // Takes up to `limit` queued samples into `into`; waits up to `patience` for audio. Returns
    // false once the request is finished and drained.
    bool take(std::vector<qint16>& into, std::size_t limit, std::chrono::milliseconds patience);
    // No more audio will come (used when a task is cancelled).
    void finish();
    std::size_t queued() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<qint16> m_samples;
    bool m_finished = false;
};

// What a recognition task reports: the best transcription so far and whether it is final.
struct Recognition {
    QString text;
    bool isFinal = false;
};

// Called any number of times, on the recognizer's own thread, with a result, an error or both.
using ResultHandler =
    std::function<void(std::optional<Recognition> result, std::optional<Failure> error)>;

class RecognitionTask {
public:
    virtual ~RecognitionTask() = default;
    // Stops recognition; the handler may still be called afterwards.
    virtual void cancel() = 0;
};

class Recognizer {
public:
    virtual ~Recognizer() = default;
    virtual bool supportsOnDeviceRecognition() const = 0;
    virtual bool isAvailable() const = 0;
    virtual std::shared_ptr<RecognitionTask> recognize(std::shared_ptr<Request> request,
                                                       ResultHandler handler) = 0;
};

// The platform's speech service.
class Speech {
public:
    virtual ~Speech() = default;
    // Resumes on the main thread with the answer.
    virtual QCoro::Task<Authorization> authorize() = 0;
    // A recognizer for a locale such as "en-US", or none when the locale has no model.
    virtual std::shared_ptr<Recognizer> recognizer(const QString& locale) = 0;
};
