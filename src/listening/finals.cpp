/*
 * Swaps a live recognizer's final text for what a second model hears in the same audio. A relay
 * around the caller's handler passes partial results straight on, but queues a final that carries
 * audio as a job for the one worker thread. The worker loads the chosen model when needed,
 * transcribes, waits out the settle time and calls the handler itself, so a handler may run on the
 * live recognizer's thread or on the worker. The mutex they share is not held while a model loads
 * or transcribes.
 */
#include "listening/finals.h"

#include "listening/audio.h"

#include <QMetaObject>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace {

QString unloaded(const Failure& failure)
{
    return QStringLiteral("PocketSphinx only \u00B7 the Whisper model did not load: %1")
        .arg(failure.description);
}

QString missing(const QString& why)
{
    return QStringLiteral("PocketSphinx only \u00B7 %1")
        .arg(why.isEmpty() ? QStringLiteral("no Whisper model") : why);
}

} // namespace

// Owned by Finals, but a relay also holds it for a moment while it queues a final, so it can
// briefly outlive the Finals.
class Finals::Core {
public:
    Core(TranscriberLoader loader, std::function<void(const QString&)> tell)
        : m_loader(std::move(loader)), m_tell(std::move(tell)),
          m_worker([this](std::stop_token stop) { run(std::move(stop)); })
    {
    }

    // Gives up the utterance being heard and joins the worker.
    ~Core() { m_worker.request_stop(); }

    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // No more notices: the Finals that shows them is going.
    void detach()
    {
        // model() calls m_tell under this same mutex, so once detach returns no notice is running
        // and none can start.
        std::lock_guard lock(m_mutex);
        m_tell = nullptr;
    }

    void choose(const QString& folder)
    {
        std::lock_guard lock(m_mutex);
        m_chosen = folder;
        m_refused.clear();
    }

    void prepare() { push(Job{{}, {}, {}, true}); }

    // Atomic because the main thread sets it while relays read it on the live recognizer's thread.
    std::atomic<Clock::duration> settle{Finals::settle};

    void hear(Recognition spoken, std::stop_token stop, ResultHandler handler,
              Clock::time_point notBefore)
    {
        push(Job{std::move(spoken), std::move(stop), std::move(handler), false, notBefore});
    }

    Totals totals() const
    {
        std::lock_guard lock(m_mutex);
        return m_totals;
    }

private:
    struct Job {
        Recognition spoken;
        std::stop_token stop;
        ResultHandler handler;
        bool loadOnly = false;
        Clock::time_point notBefore = {};
    };

    void push(Job job)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_all();
    }

    void run(std::stop_token stop)
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                // The wait returns the predicate's value, so a stop ends the loop only when the
                // queue is empty; jobs still queued are taken out one by one first.
                if (!m_wake.wait(lock, stop, [this] { return !m_jobs.empty(); }))
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            if (job.loadOnly) {
                model();
                continue;
            }
            if (job.stop.stop_requested())
                continue;
            serve(job, stop);
        }
    }

    void serve(Job& job, const std::stop_token& worker)
    {
        const std::shared_ptr<const Transcriber> transcriber = model();
        // Taken out before any handler call, so the live text is passed on without its audio.
        QVector<qint16> samples = std::exchange(job.spoken.audio, {});
        if (!transcriber || samples.isEmpty()) {
            job.handler(std::move(job.spoken), std::nullopt);
            return;
        }
        // Either the task or the whole service may stop the work.
        std::stop_source either;
        // A callback runs at once if its token is already stopped, so an early stop is not missed.
        // Both are destroyed before `either`, which they refer to.
        const std::stop_callback byTask(job.stop, [&either] { either.request_stop(); });
        const std::stop_callback byService(worker, [&either] { either.request_stop(); });

        const auto started = std::chrono::steady_clock::now();
        const Outcome<Transcriber::Heard> heard =
            transcriber->transcribe(samples, either.get_token());
        // The task or the service no longer wants a result, so the handler is left uncalled and
        // nothing is counted.
        if (either.stop_requested())
            return;
        // Measured before the settle wait, which therefore does not count as time spent hearing.
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        {
            std::unique_lock lock(m_mutex);
            // The predicate is always false, so only the deadline or a stop ends this wait. With
            // the last partial at 10.0 s and a settle of 900 ms, text ready at 10.4 s is held
            // until 10.9 s, while text ready at 11.2 s goes out at once.
            m_wake.wait_until(lock, either.get_token(), job.notBefore, [] { return false; });
        }
        if (either.stop_requested())
            return;
        const QString text = heard ? heard.value().text.trimmed() : QString();
        const bool dropped = heard && (heard.value().dropped || text.isEmpty());
        {
            std::lock_guard lock(m_mutex);
            m_totals.seconds += took.count();
            m_totals.audioSeconds +=
                std::chrono::duration<double>(audio::duration(samples.size())).count();
            ++m_totals.heard;
            m_totals.dropped += dropped ? 1 : 0;
            m_totals.failed += heard ? 0 : 1;
        }
        if (!heard)
            job.handler(std::move(job.spoken), std::nullopt); // the live text stands
        else if (dropped)
            job.handler(std::nullopt,
                        SpeechFailure{SpeechError::noSpeech, QStringLiteral("No speech detected")});
        else
            job.handler(Recognition{text, true}, std::nullopt);
    }

    // The chosen model, loaded here the first time it is needed; none when nothing is chosen or
    // it did not load.
    std::shared_ptr<const Transcriber> model()
    {
        QString chosen;
        {
            // Only the folder is copied under the lock: loading can take long, and choose() must
            // not wait for it on the main thread.
            std::lock_guard lock(m_mutex);
            chosen = m_chosen;
            if (!chosen.isEmpty() && chosen == m_refused)
                return nullptr;
        }
        if (chosen != m_loaded) {
            m_model.reset(); // the previous model goes before the next one comes
            m_loaded.clear();
            if (chosen.isEmpty())
                return nullptr;
            Outcome<std::shared_ptr<const Transcriber>> loaded = m_loader(chosen);
            {
                std::lock_guard lock(m_mutex);
                ++m_totals.loads;
            }
            if (!loaded || !loaded.value()) {
                const Failure failure =
                    loaded ? Failure{QStringLiteral("nothing was loaded")} : loaded.failure();
                std::lock_guard lock(m_mutex);
                // If another folder was chosen during the load, this failure says nothing about
                // it, so no refusal is recorded.
                if (m_chosen == chosen)
                    m_refused = chosen;
                if (m_tell)
                    m_tell(unloaded(failure));
                return nullptr;
            }
            m_model = std::move(loaded).value();
            m_loaded = chosen;
        }
        return m_model;
    }

    TranscriberLoader m_loader;
    // Guards m_jobs, m_tell, m_chosen, m_refused and m_totals.
    mutable std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::deque<Job> m_jobs;
    std::function<void(const QString&)> m_tell;
    QString m_chosen;
    // The chosen folder that did not load; it is tried again only when chosen again.
    QString m_refused;
    Totals m_totals;
    // The worker's own.
    std::shared_ptr<const Transcriber> m_model;
    QString m_loaded;
    // Last: it starts once everything it uses is there, and goes first.
    std::jthread m_worker;
};

Finals::Finals(TranscriberLoader loader, QObject* parent) : QObject(parent)
{
    QPointer<Finals> self(this);
    // Called on the worker thread; the queued call moves the notice to this object's thread, and
    // `self` is checked again there because the Finals may be gone by then.
    m_core = std::make_shared<Core>(std::move(loader), [self](const QString& notice) {
        QMetaObject::invokeMethod(
            self,
            [self, notice] {
                if (self)
                    self->tell(notice);
            },
            Qt::QueuedConnection);
    });
    tell(missing({}));
}

Finals::~Finals()
{
    m_core->detach();
}

void Finals::choose(const QString& folder, const QString& why, const QString& label)
{
    m_core->choose(folder);
    const QString shown = folder.isEmpty() ? QString() : label;
    if (shown != m_label) {
        m_label = shown;
        // label() shows m_label only while no notice stands, so a change under a notice goes
        // unsignalled here; tell() signals when the notice clears.
        if (m_notice.isEmpty())
            emit noticeChanged();
    }
    tell(folder.isEmpty() ? missing(why) : QString());
}

void Finals::setSettle(std::chrono::milliseconds wait)
{
    m_core->settle = wait;
}

void Finals::prepare()
{
    m_core->prepare();
}

Finals::Totals Finals::totals() const
{
    return m_core->totals();
}

void Finals::tell(const QString& notice)
{
    if (notice == m_notice)
        return;
    m_notice = notice;
    emit noticeChanged();
}

namespace {

class FinalsTask : public RecognitionTask {
public:
    explicit FinalsTask(std::shared_ptr<std::stop_source> stop) : m_stop(std::move(stop)) {}
    // The live task goes first, so that it hands nothing more to the finals.
    ~FinalsTask() override
    {
        m_stop->request_stop();
        m_live.reset();
    }

    FinalsTask(const FinalsTask&) = delete;
    FinalsTask& operator=(const FinalsTask&) = delete;

    void start(std::shared_ptr<RecognitionTask> live) { m_live = std::move(live); }

    void cancel() override
    {
        // Stopped first, so that a final the live task still hands over while cancelling is
        // skipped by the worker.
        m_stop->request_stop();
        if (m_live)
            m_live->cancel();
    }

private:
    std::shared_ptr<std::stop_source> m_stop;
    std::shared_ptr<RecognitionTask> m_live;
};

} // namespace

FinalsRecognizer::FinalsRecognizer(std::shared_ptr<Recognizer> live, Finals& finals)
    : m_live(std::move(live)), m_core(finals.m_core)
{
}

std::shared_ptr<RecognitionTask> FinalsRecognizer::recognize(std::shared_ptr<Request> request,
                                                             ResultHandler handler)
{
    request->keepsAudio = true;
    auto stop = std::make_shared<std::stop_source>();
    auto task = std::make_shared<FinalsTask>(stop);
    // Weak, so that a recognizer or a running task does not keep the worker alive after the
    // Finals.
    const std::weak_ptr<Finals::Core> weak = m_core;
    // Runs on the live recognizer's thread, which calls it for one result at a time.
    auto relay = [weak, stop, handler = std::move(handler), partial = Finals::Clock::time_point()](
                     std::optional<Recognition> result,
                     std::optional<SpeechFailure> error) mutable {
        if (result && !result->isFinal)
            partial = Finals::Clock::now();
        // A final without audio, one that comes with an error, or one that arrives after the
        // Finals has gone falls through to the handler with the live text.
        if (result && result->isFinal && !error && !result->audio.isEmpty()) {
            if (const auto core = weak.lock()) {
                core->hear(std::move(*result), stop->get_token(), handler,
                           partial + core->settle.load());
                return;
            }
        }
        if (result)
            result->audio = {};
        handler(std::move(result), std::move(error));
    };
    task->start(m_live->recognize(std::move(request), std::move(relay)));
    return task;
}

QCoro::Task<> FinalsSpeech::prepare()
{
    // Only queues the load, so the model loads on the worker while the live service prepares; the
    // returned task does not wait for it.
    m_finals.prepare();
    co_await m_live.prepare();
}

std::shared_ptr<Recognizer> FinalsSpeech::recognizer(const QString& locale)
{
    std::shared_ptr<Recognizer> live = m_live.recognizer(locale);
    if (!live)
        return nullptr;
    return std::make_shared<FinalsRecognizer>(std::move(live), m_finals);
}
