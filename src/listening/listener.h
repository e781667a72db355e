#pragma once

#include "listening/capture.h"
#include "listening/speech.h"

#include <QCoroTask>
#include <functional>
#include <memory>
#include <optional>

// Captures one meeting application's audio and turns it into transcript text, on the machine.
// One Listener serves one listening session; it is never restarted after stop().
class Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(Speech& speech, Capture& capture);
    ~Listener();

    // Owner's callbacks; called on the main thread only, never after stop().
    std::function<void(const QString& text, bool isFinal)> update = [](const QString&, bool) {};
    std::function<void(const QString& message)> failed = [](const QString&) {};

    // Authorizes, chooses a recognizer, starts capture and the first recognition task. Fails
    // only with the capture service's error; every other problem goes through `failed`.
    QCoro::Task<std::optional<Failure>> start(App application, Display display);
    void stop();
    // Starts a fresh request and recognition task.
    void renew();

    bool active() const { return m_active; }
    qint64 generation() const { return m_generation; }
    qint64 failures() const { return m_failures; }
    bool hasStream() const { return m_stream != nullptr; }
    bool hasRecognizer() const { return m_recognizer != nullptr; }
    std::shared_ptr<Request> request() const { return m_request; }

private:
    Speech& m_speech;
    Capture& m_capture;

    std::unique_ptr<Stream> m_stream;
    std::shared_ptr<Recognizer> m_recognizer;
    std::shared_ptr<RecognitionTask> m_task;
    std::shared_ptr<Request> m_request;
    qint64 m_generation = 0;
    qint64 m_failures = 0;
    bool m_active = true;
};
