#pragma once

#include "listening/capture.h"
#include "listening/level.h"
#include "listening/speech.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

class ListenerInbox;

// Captures one meeting application's audio and turns it into transcript text, on the machine.
// One Listener serves one listening session; it is never restarted after stop(). Its signals are
// emitted on the main thread only, and never after stop(). The owner may let it go at any time,
// also while start() waits (start() then ends without touching it), but not from inside one of
// its signals: deleteLater() is the way there.
class Listener : public QObject {
    Q_OBJECT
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

    Listener(Speech& speech, Capture& capture, QObject* parent = nullptr);
    ~Listener() override;

    // Prepares the speech models, chooses a recognizer, starts capture and the first recognition
    // task. Fails only with the capture service's error; every other problem goes through
    // `failed`. A normal return does not mean capture runs: `active()` tells whether the owner
    // still wants it.
    QCoro::Task<std::optional<Failure>> start(App application, AudioServer server);
    // Ends the session for good: drops every later report, stops recognition and capture.
    void stop();
    // Starts a fresh request and recognition task; the audio the previous request still holds
    // goes to the fresh one first.
    void renew();

    bool active() const { return m_active; }
    qint64 generation() const { return m_generation; }
    qint64 failures() const { return m_failures; }

signals:
    // The current task's text so far, and whether the task has ended with it; ("", true) closes
    // a task that ended without a final result.
    void update(const QString& text, bool isFinal);
    // Listening cannot go on; the owner is expected to stop().
    void failed(const QString& message);
    // True while none of the application's playback streams feeds the capture (listening goes
    // on and picks them up when they come), false once one does: once capture runs, then on
    // every change.
    void waiting(bool waiting);
    // How loud the captured audio is, 0 to 1 (see Level): five times a second while audio
    // comes, and 0 once it stops coming.
    void level(double level);
    // The samples of the application's audio lost so far in this session, told each time more
    // are lost: the capture could not hand them over in time, so words around them may be
    // missing. Listening goes on.
    void lost(qint64 samples);

private:
    struct Report;

    void choose();
    ResultHandler handler(qint64 generation);
    void process(qint64 generation, const std::optional<Recognition>& result,
                 const std::optional<SpeechFailure>& error);
    void receive(const Chunk& chunk);
    void fed(bool fed);
    void lose(const Failure& error);

    Speech& m_speech;
    Capture& m_capture;
    // Carries what the recognizer's and the capture's threads report to this thread. Shared with
    // the handlers it is given to, which may run after the Listener is gone.
    std::shared_ptr<ListenerInbox> m_inbox;

    std::unique_ptr<CaptureStream> m_stream;
    // The stream that stop() let go while start() waits for it to open: start() still closes it.
    std::unique_ptr<CaptureStream> m_opening;
    bool m_waitingForOpen = false;
    std::shared_ptr<Recognizer> m_recognizer;
    std::shared_ptr<RecognitionTask> m_task;
    std::shared_ptr<Request> m_request;
    qint64 m_generation = 0;
    qint64 m_failures = 0;
    qint64 m_lost = 0;
    Level m_level;
    bool m_active = true;
};
