#include "listening/listener.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <utility>
#include <vector>

namespace {

// Runs `work` on the main thread later, also when called there. Safe from any thread.
void post(std::function<void()> work)
{
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}

} // namespace

const QStringList Listener::locales{QStringLiteral("en-AU"), QStringLiteral("en-US"),
                                    QStringLiteral("en-GB")};

const QStringList Listener::contextualStrings{
    QStringLiteral("Project"), QStringLiteral("Studio"), QStringLiteral("collateral"),
    QStringLiteral("art direction"), QStringLiteral("typography")};

const QString Listener::unavailableMessage =
    QStringLiteral("On-device English recognition unavailable. Install the English speech model "
                   "(pocketsphinx-en-us), then retry.");
const QString Listener::stoppedMessage = QStringLiteral("Speech recognition stopped.");

Listener::Listener(Speech& speech, Capture& capture) : m_speech(speech), m_capture(capture) {}

Listener::~Listener()
{
    // Not stopped by the owner: still make sure the recognizer lets go of its request.
    if (m_task)
        m_task->cancel();
}

QCoro::Task<std::optional<Failure>> Listener::start(App application, AudioServer server)
{
    const std::weak_ptr<Listener> weak = weak_from_this();

    co_await m_speech.prepare();
    // The owner may have stopped, or even released, the Listener while the models got ready.
    auto self = weak.lock();
    if (!self || !m_active)
        co_return std::nullopt;

    choose();
    if (!m_recognizer) {
        fail(unavailableMessage);
        co_return std::nullopt;
    }

    // May be called on any thread: it only posts.
    auto stopped = [weak](Failure error) {
        post([weak, error = std::move(error)] {
            if (auto listener = weak.lock(); listener && listener->m_active)
                listener->fail(error.description);
        });
    };
    std::shared_ptr<CaptureStream> stream =
        m_capture.stream(application, server, std::move(stopped));
    if (!stream)
        co_return Failure{QStringLiteral("The audio capture stream could not be made.")};

    auto sink = [weak](const Chunk& chunk) {
        if (auto listener = weak.lock())
            listener->receive(chunk);
    };
    if (std::optional<Failure> error = stream->deliverTo(std::move(sink)))
        co_return error; // the new stream is discarded; `m_stream` is untouched

    stream->watchFeed([weak](bool fed) {
        if (auto listener = weak.lock(); listener && listener->m_active)
            listener->wait(!fed);
    });
    m_stream = stream;

    self.reset(); // the wait for capture holds the Listener only weakly
    if (std::optional<Failure> error = co_await stream->open())
        co_return error;

    self = weak.lock();
    if (self && m_active) {
        renew();
        co_return std::nullopt;
    }
    // Stopped while capture was starting: stop this stream again, whatever stop() did.
    co_await stream->close();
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
    if (m_task)
        m_task->cancel();
    m_request.reset();
    if (m_stream)
        m_stream->closeNow();
    m_stream.reset();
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
    const std::weak_ptr<Listener> weak = weak_from_this();
    // Runs on the recognizer's thread: it touches nothing of the Listener, it only posts.
    return
        [weak, generation](std::optional<Recognition> result, std::optional<SpeechFailure> error) {
            post([weak, generation, result = std::move(result), error = std::move(error)] {
                if (auto listener = weak.lock())
                    listener->process(generation, result, error);
            });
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
        report(result->text, result->isFinal);
        if (!m_active)
            return; // the owner stopped us while handling the text
    }

    const bool final = result && result->isFinal;
    if (!error && !final)
        return;

    if (error && error->kind != SpeechError::noSpeech)
        ++m_failures;

    if (m_failures > tolerated) {
        fail(error ? error->description : stoppedMessage);
        return;
    }

    if (!final) {
        report(QString(), true);
        if (!m_active)
            return;
    }
    ++m_generation; // any further callback of the ended task is dropped
    const std::weak_ptr<Listener> weak = weak_from_this();
    QTimer::singleShot(gap, QCoreApplication::instance(), [weak] {
        if (auto listener = weak.lock())
            listener->renew();
    });
}

void Listener::receive(const Chunk& chunk)
{
    if (!m_active)
        return;
    if (m_request)
        m_request->append(chunk);
    if (const std::optional<double> value = m_level.add(chunk.samples)) {
        const auto callback = level;
        if (callback)
            callback(*value);
    }
}

void Listener::report(const QString& text, bool isFinal)
{
    // A copy, so that the owner may replace the callback while it runs.
    const auto callback = update;
    if (callback)
        callback(text, isFinal);
}

void Listener::fail(const QString& message)
{
    const auto callback = failed;
    if (callback)
        callback(message);
}

void Listener::wait(bool waiting)
{
    const auto callback = this->waiting;
    if (callback)
        callback(waiting);
    // No stream feeds the capture any more: nothing sounds, whatever the last window said.
    if (waiting && m_active) {
        m_level.clear();
        const auto quiet = level;
        if (quiet)
            quiet(0);
    }
}
