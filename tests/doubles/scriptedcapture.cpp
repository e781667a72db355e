/*
 * Plays the part of audio capture, with listings, stream starts and sound decided by the test.
 * Each stream writes its calls and callbacks into a record that it shares with the capture, and
 * deliver(), feed() and reportStop() reach the code under test through the latest record. Held
 * listings and starts suspend on a signal that the release methods emit; the others still pass
 * once through the event loop. Streams refer back to the capture, so it must outlive them and
 * their pending calls.
 */
#include "doubles/scriptedcapture.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <algorithm>

namespace {

class ScriptedStream : public CaptureStream {
public:
    ScriptedStream(ScriptedCapture& capture, std::shared_ptr<ScriptedStreamRecord> record)
        : m_capture(capture), m_record(std::move(record))
    {
    }
    // Ends deliver() and feed() for this stream, while its record stays in the capture's list.
    ~ScriptedStream() override { m_record->alive = false; }

    std::optional<Failure> deliverTo(std::function<void(const Chunk&)> sink) override
    {
        ++m_record->outputs;
        // On failure no sink is stored, so chunks delivered later go nowhere.
        if (m_capture.outputFailure)
            return m_capture.outputFailure;
        m_record->sink = std::move(sink);
        return std::nullopt;
    }

    void watchFeed(std::function<void(bool fed)> watcher) override
    {
        m_record->watcher = std::move(watcher);
    }

    QCoro::Task<std::optional<Failure>> open() override
    {
        // The frame keeps its own hold on the record and the capture, because the stream may be
        // destroyed while this is suspended and its members must not be read after that.
        auto record = m_record;
        ScriptedCapture* capture = &m_capture;
        ++record->starts;
        if (capture->holdStart) {
            record->holding = true;
            co_await qCoro(capture, &ScriptedCapture::startReleased);
            record->holding = false;
        } else
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        // Read after the wait, so a failure set while the start was held still takes effect.
        const std::optional<Failure> failure = capture->startFailure;
        record->started = !failure;
        co_return failure;
    }

    QCoro::Task<std::optional<Failure>> close() override
    {
        auto record = m_record;
        ScriptedCapture* capture = &m_capture;
        ++record->stops;
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        // The stream counts as stopped even when close() goes on to return a failure.
        record->started = false;
        co_return capture->stopFailure;
    }

    void closeNow() override
    {
        // Takes effect before returning. The sink and alive are left as they are, so a late chunk
        // can still be sent.
        ++m_record->stopsNow;
        m_record->started = false;
    }

private:
    ScriptedCapture& m_capture;
    std::shared_ptr<ScriptedStreamRecord> m_record;
};

} // namespace

QCoro::Task<Outcome<Snapshot>> ScriptedCapture::snapshot()
{
    ++listings;
    if (holdListing) {
        ++m_listingsPending;
        co_await qCoro(this, &ScriptedCapture::listingReleased);
    } else {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
    // A copy: co_return would move from the member, and the next listing would find it empty.
    Outcome<Snapshot> answer = listing;
    co_return answer;
}

std::unique_ptr<CaptureStream> ScriptedCapture::stream(const App& application,
                                                       const AudioServer& server,
                                                       std::function<void(Failure)> stopped)
{
    // The record is listed before the stream is handed out, and none is removed, so last() keeps
    // meaning the newest stream even after that one is gone.
    auto record = std::make_shared<ScriptedStreamRecord>();
    record->application = application;
    record->server = server;
    record->stopped = std::move(stopped);
    m_streams.push_back(record);
    return std::make_unique<ScriptedStream>(*this, record);
}

void ScriptedCapture::releaseListing()
{
    // Set to zero before the signal, so that a new held listing asked for by whatever the signal
    // sets off is still counted.
    m_listingsPending = 0;
    emit listingReleased();
}

void ScriptedCapture::releaseStart()
{
    emit startReleased();
}

bool ScriptedCapture::startPending() const
{
    return std::any_of(m_streams.begin(), m_streams.end(),
                       [](const auto& record) { return record->holding; });
}

std::shared_ptr<ScriptedStreamRecord> ScriptedCapture::last() const
{
    return m_streams.empty() ? nullptr : m_streams.back();
}

void ScriptedCapture::deliver(const Chunk& chunk)
{
    // A copy of the shared pointer keeps the record valid even if the sink makes another stream
    // and the list grows.
    const auto record = last();
    if (record && record->alive && record->sink)
        record->sink(chunk);
}

void ScriptedCapture::deliver(const QVector<qint16>& samples)
{
    deliver(Chunk{samples});
}

void ScriptedCapture::play(const QVector<qint16>& samples, int size)
{
    m_playing = samples;
    m_played = 0;
    m_size = size;
    m_player.setTimerType(Qt::PreciseTimer);
    // Removes the handler of an earlier play(); with two connected, each timeout would send two
    // chunks.
    m_player.disconnect();
    connect(&m_player, &QTimer::timeout, this, [this] {
        // The last chunk may be shorter: 4000 samples in chunks of 1600 go out as 1600, 1600 and
        // 800. Empty input sends one empty chunk and then ends.
        const qsizetype count = std::min<qsizetype>(m_size, m_playing.size() - m_played);
        deliver(m_playing.mid(m_played, count));
        m_played += count;
        if (m_played >= m_playing.size()) {
            // Stopped before the signal, so playing() is already false for its receivers.
            m_player.stop();
            emit played();
        }
    });
    // The first chunk comes after one full interval, 100 ms for 1600 samples. The size must be
    // above zero, or playback would never advance.
    m_player.start(std::chrono::duration_cast<std::chrono::milliseconds>(audio::duration(m_size)));
}

void ScriptedCapture::feed(bool fed)
{
    const auto record = last();
    if (record && record->alive && record->watcher)
        record->watcher(fed);
}

void ScriptedCapture::reportStop(const Failure& failure)
{
    // Unlike deliver() and feed(), this does not ask whether the stream is alive, so a report can
    // arrive after its owner has let it go.
    const auto record = last();
    if (record && record->stopped)
        record->stopped(failure);
}
