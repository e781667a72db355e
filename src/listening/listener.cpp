#include "listening/listener.h"

#include <QPointer>
#include <QTimer>
#include <utility>
#include <vector>

// Emitted on the recognizer's and the capture's own threads; connected to the Listener across
// the thread, so what they report is handled on the main thread, in order.
class ListenerInbox : public QObject {
    Q_OBJECT
signals:
    void recognized(qint64 generation, std::optional<Recognition> result,
                    std::optional<SpeechFailure> error);
    void stopped(Failure error);
};

const QStringList Listener::locales{QStringLiteral("en-AU"), QStringLiteral("en-US"),
                                    QStringLiteral("en-GB")};

const QStringList Listener::contextualStrings{
    QStringLiteral("Project"), QStringLiteral("Studio"), QStringLiteral("collateral"),
    QStringLiteral("art direction"), QStringLiteral("typography")};

const QString Listener::unavailableMessage =
    QStringLiteral("On-device English recognition unavailable. Install the English speech model "
                   "(pocketsphinx-en-us), then retry.");
const QString Listener::stoppedMessage = QStringLiteral("Speech recognition stopped.");

Listener::Listener(Speech& speech, Capture& capture, QObject* parent)
    : QObject(parent), m_speech(speech), m_capture(capture),
      m_inbox(std::make_shared<ListenerInbox>())
{
    connect(m_inbox.get(), &ListenerInbox::recognized, this, &Listener::process,
            Qt::QueuedConnection);
    connect(m_inbox.get(), &ListenerInbox::stopped, this, &Listener::lose, Qt::QueuedConnection);
}

Listener::~Listener()
{
    // Not stopped by the owner: still make sure the recognizer lets go of its request.
    if (m_task)
        m_task->cancel();
}

QCoro::Task<std::optional<Failure>> Listener::start(App application, AudioServer server)
{
    // The owner may let the Listener go during either wait; nothing of it is touched then.
    const QPointer<Listener> self(this);

    co_await m_speech.prepare();
    if (!self || !m_active)
        co_return std::nullopt;

    choose();
    if (!m_recognizer) {
        emit failed(unavailableMessage);
        co_return std::nullopt;
    }

    // Called on any thread; the inbox outlives the Listener for as long as the stream keeps it.
    auto stopped = [inbox = m_inbox](Failure error) { emit inbox->stopped(std::move(error)); };
    std::unique_ptr<CaptureStream> stream =
        m_capture.stream(application, server, std::move(stopped));
    if (!stream)
        co_return Failure{QStringLiteral("The audio capture stream could not be made.")};
    // The stream is the Listener's own and calls neither once it is closed or gone.
    if (std::optional<Failure> error =
            stream->deliverTo([this](const Chunk& chunk) { receive(chunk); }))
        co_return error; // the new stream is discarded; `m_stream` is untouched
    stream->watchFeed([this](bool feeding) { fed(feeding); });
    m_stream = std::move(stream);

    CaptureStream& opening = *m_stream;
    m_waitingForOpen = true;
    const std::optional<Failure> error = co_await opening.open();
    if (!self)
        co_return error; // the stream went with the Listener
    m_waitingForOpen = false;
    if (error) {
        m_opening.reset();
        co_return error;
    }
    if (m_active) {
        renew();
        co_return std::nullopt;
    }
    // Stopped while capture was starting: close this stream again, whatever stop() did.
    if (m_opening) {
        co_await m_opening->close();
        if (self)
            m_opening.reset();
    }
    co_return std::nullopt;
}

void Listener::choose()
{
    std::vector<std::shared_ptr<Recognizer>> made;
    for (const QString& locale : locales) {
        if (auto recognizer = m_speech.recognizer(locale))
            made.push_back(std::move(recognizer));
    }
    m_recognizer.reset();
    for (const auto& recognizer : made) {
        if (recognizer->isAvailable()) {
            m_recognizer = recognizer;
            break;
        }
    }
}

void Listener::stop()
{
    m_active = false;
    // Reports already on their way are dropped by the checks where they arrive.
    m_inbox->disconnect(this);
    if (m_task)
        m_task->cancel();
    m_request.reset();
    if (m_stream) {
        m_stream->closeNow();
        if (m_waitingForOpen)
            m_opening = std::move(m_stream); // start() still closes it
        m_stream.reset();
    }
}

void Listener::renew()
{
    if (!m_active)
        return;
    const qint64 generation = ++m_generation;
    if (m_task)
        m_task->cancel();

    auto request = std::make_shared<Request>();
    request->reportsHypotheses = true;
    request->contextualStrings = contextualStrings;
    // What came after the last task ended (and what it left unread) is heard first.
    if (m_request)
        m_request->handOver(*request);
    m_request = request;

    std::shared_ptr<RecognitionTask> task;
    if (m_recognizer)
        task = m_recognizer->recognize(request, handler(generation));
    m_task = std::move(task);
}

ResultHandler Listener::handler(qint64 generation)
{
    // Runs on the recognizer's thread: it touches nothing of the Listener.
    return [inbox = m_inbox, generation](std::optional<Recognition> result,
                                         std::optional<SpeechFailure> error) {
        emit inbox->recognized(generation, std::move(result), std::move(error));
    };
}

void Listener::process(qint64 generation, const std::optional<Recognition>& result,
                       const std::optional<SpeechFailure>& error)
{
    if (!m_active)
        return;
    if (generation != m_generation)
        return; // a task that was cancelled or has ended

    if (result) {
        m_failures = 0;
        emit update(result->text, result->isFinal);
        if (!m_active)
            return; // the owner stopped us while handling the text
    }

    const bool final = result && result->isFinal;
    if (!error && !final)
        return;

    if (error && error->kind != SpeechError::noSpeech)
        ++m_failures;

    if (m_failures > tolerated) {
        emit failed(error ? error->description : stoppedMessage);
        return;
    }

    if (!final) {
        emit update(QString(), true);
        if (!m_active)
            return;
    }
    ++m_generation; // any further callback of the ended task is dropped
    QTimer::singleShot(gap, this, &Listener::renew);
}

void Listener::receive(const Chunk& chunk)
{
    if (!m_active)
        return;
    if (chunk.dropped > 0) {
        m_lost += chunk.dropped;
        emit lost(m_lost);
        if (!m_active)
            return;
    }
    if (m_request)
        m_request->append(chunk);
    if (const std::optional<double> value = m_level.add(chunk.samples))
        emit level(*value);
}

void Listener::fed(bool feeding)
{
    if (!m_active)
        return;
    emit waiting(!feeding);
    // No stream feeds the capture any more: nothing sounds, whatever the last window said.
    if (!feeding) {
        m_level.clear();
        emit level(0);
    }
}

void Listener::lose(const Failure& error)
{
    if (m_active)
        emit failed(error.description);
}

#include "listener.moc"
