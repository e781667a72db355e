#pragma once

#include "listening/capture.h"
#include "listening/level.h"
#include "listening/speech.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Captures one meeting application's audio and turns it into transcript text, on the machine.
// One Listener serves one listening session; it is never restarted after stop(). It must be
// owned by a std::shared_ptr: all its deferred work holds it weakly.
class Listener : public std::enable_shared_from_this<Listener> {
public:
    // Preferred recognizer locales, in order.
    static const QStringList locales;
    // Words every request prefers.
    static const QStringList contextualStrings;
    // Gap between the end of a task and the start of the next.
    static constexpr std::chrono::milliseconds gap{250};
    // Counted failures in a row that are tolerated; one more gives up.
    static constexpr qint64 tolerated = 3;

    static const QString unavailableMessage;
    static const QString stoppedMessage;

    Listener(Speech& speech, Capture& capture);
    ~Listener();

    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Owner's callbacks; called on the main thread only, never after stop().
    std::function<void(const QString& text, bool isFinal)> update = [](const QString&, bool) {};
    std::function<void(const QString& message)> failed = [](const QString&) {};
    // True while none of the application's playback streams feeds the capture (listening goes
    // on and picks them up when they come), false once one does. Told once capture runs, then on
    // every change; called on the main thread only, never after stop().
    std::function<void(bool waiting)> waiting = [](bool) {};
    // How loud the captured audio is, 0 to 1 (see Level): five times a second while audio
    // comes, and 0 once it stops coming. Main thread only, never after stop().
    std::function<void(double level)> level = [](double) {};

    // Prepares the speech models, chooses a recognizer, starts capture and the first recognition
    // task. Fails
    // only with the capture service's error; every other problem goes through `failed`. A
    // normal return does not mean capture runs: `active()` tells whether the owner still wants it.
    QCoro::Task<std::optional<Failure>> start(App application, AudioServer server);
    // Ends the session for good: drops every later callback, stops recognition and capture.
    void stop();
    // Starts a fresh request and recognition task; the audio the previous request still holds
    // goes to the fresh one first.
    void renew();

    bool active() const { return m_active; }
    qint64 generation() const { return m_generation; }
    qint64 failures() const { return m_failures; }
    bool hasStream() const { return m_stream != nullptr; }
    bool hasRecognizer() const { return m_recognizer != nullptr; }
    std::shared_ptr<Recognizer> recognizer() const { return m_recognizer; }
    std::shared_ptr<RecognitionTask> task() const { return m_task; }
    std::shared_ptr<Request> request() const { return m_request; }

private:
    void choose();
    ResultHandler handler(qint64 generation);
    void process(qint64 generation, const std::optional<Recognition>& result,
                 const std::optional<SpeechFailure>& error);
    void receive(const Chunk& chunk);
    void report(const QString& text, bool isFinal);
    void fail(const QString& message);
    void wait(bool waiting);

    Speech& m_speech;
    Capture& m_capture;

    // Shared so that start() can still stop a stream that stop() has already let go.
    std::shared_ptr<CaptureStream> m_stream;
    std::shared_ptr<Recognizer> m_recognizer;
    std::shared_ptr<RecognitionTask> m_task;
    std::shared_ptr<Request> m_request;
    qint64 m_generation = 0;
    qint64 m_failures = 0;
    Level m_level;
    bool m_active = true;
};
