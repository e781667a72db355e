// Capture benchmark: how long a sample takes from a simulated application to the Listener's
// sink, and what a listening session with continuous speech costs in CPU and memory.
//
//   capture [--seconds N] [--bursts N]     (inside scripts/pipewire-env.sh)
#include "listening/listener.h"
#include "listening/pipewire/pipewire.h"
#include "listening/sphinx/sphinx.h"
#include "support/listening/playback.h"
#include "support/measure.h"
#include "support/simulated.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoroTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Samples per second of the probe's stream, and so also the length of one burst period in samples,
// as a burst starts every second.
constexpr int playRate = 48000;
// A playback stream of our own that plays a 100 ms tone burst every second and notes the
// monotonic time at which each burst's first sample is handed to PipeWire.
class Probe {
public:
    bool start() { return m_playback.start(); }
    // The process the server records for the probe's stream: a stand-in, as this process's
    // own streams are never captured.
    qint32 pid() const { return m_playback.pid(); }

    // Times (ns, monotonic) of the bursts handed over so far.
    std::vector<qint64> onsets() const
    {
        // fill() may raise the count during this call, so it is loaded once and that one number
        // bounds the copy.
        const std::size_t count = std::min(m_count.load(), m_onsets.size());
        return {m_onsets.begin(), m_onsets.begin() + std::ptrdiff_t(count)};
    }

private:
    // PipeWire's real-time thread.
    void fill(qint16* samples, uint32_t frames)
    {
        // Taken once for the whole buffer: a burst that begins in the middle of it gets the time
        // the buffer was filled, not the later time at which its first sample plays.
        const qint64 now = measure::now();
        for (uint32_t index = 0; index < frames; ++index, ++m_position) {
            // The position runs on across callbacks, so bursts begin at samples 0, 48000, 96000
            // and so on, however the server sizes its buffers.
            const uint64_t within = m_position % playRate;
            // The vector keeps its initial size, so nothing is allocated in the real-time thread.
            // After 4096 bursts, a little over 68 minutes, bursts still play but their times are
            // no longer noted.
            if (within == 0 && m_count.load() < m_onsets.size())
                m_onsets[m_count.fetch_add(1)] = now;
            // 4800 samples, or 100 ms, of a 1 kHz tone. One cycle is 48 samples, so the burst
            // holds 100 whole cycles and begins and ends close to zero. The third sample is
            // already about 4100, above the 3000 that latency() takes as loud.
            const bool burst = within < playRate / 10;
            samples[index] = burst ? qint16(16000 * std::sin(2 * std::numbers::pi * 1000.0 *
                                                             double(within) / playRate))
                                   : 0;
        }
    }

    uint64_t m_position = 0;
    std::vector<qint64> m_onsets = std::vector<qint64>(4096);
    std::atomic<std::size_t> m_count{0};
    // Last, so that its thread has stopped before the state it fills from goes.
    Playback m_playback{"latency-probe", "Latency Probe", playRate,
                        [this](qint16* samples, uint32_t frames) { fill(samples, frames); },
                        std::make_shared<Standin>()};
};

// Plays the probe, captures it through PipeWire like any application, and compares the time each
// burst was handed over with the time its first loud chunk arrived. Both times come from
// measure::now() in this process, so they can be subtracted directly. Returns the exit status for
// main().
QCoro::Task<int> latency(int bursts)
{
    Probe probe;
    if (!probe.start()) {
        std::fprintf(stderr, "capture: the probe stream did not start\n");
        co_return 1;
    }
    PipeWire pipewire;
    const Outcome<Snapshot> snapshot = co_await pipewire.snapshot();
    if (!snapshot) {
        std::fprintf(stderr, "capture: %s\n", qPrintable(snapshot.failure().description));
        co_return 1;
    }
    std::vector<qint64> arrivals;
    bool quiet = true;
    qint64 lastLoud = 0;
    qsizetype dropped = 0;
    auto stream =
        pipewire.stream(App{probe.pid(), {}}, snapshot.value().server, [](Failure failure) {
            std::fprintf(stderr, "capture: %s\n", qPrintable(failure.description));
        });
    stream->deliverTo([&](const Chunk& chunk) {
        const qint64 now = measure::now();
        dropped += chunk.dropped;
        for (qint16 sample : chunk.samples) {
            // Silence is 0 and the tone peaks at 16000, which leaves room on both sides of the
            // threshold.
            if (std::abs(int(sample)) > 3000) {
                // Only the first loud sample after a silence counts as an arrival; the rest of the
                // burst just moves lastLoud on.
                if (quiet)
                    arrivals.push_back(now);
                quiet = false;
                lastLoud = now;
            }
        }
        // 300 ms is far longer than the tone's zero crossings, which therefore do not split a
        // burst, and shorter than the 900 ms between bursts. A burst last heard at 100 ms lets the
        // next one count from 400 ms on, well before it comes at 1000 ms.
        if (!quiet && now - lastLoud > 300'000'000)
            quiet = true;
    });
    if (auto failure = co_await stream->open()) {
        std::fprintf(stderr, "capture: %s\n", qPrintable(failure->description));
        co_return 1;
    }
    // One more than asked for, because the first arrival is left out below. The check runs every
    // 200 ms, so a further burst may slip in and be measured too.
    while (int(arrivals.size()) < bursts + 1)
        co_await QCoro::sleepFor(200ms);
    stream->closeNow();
    const std::vector<qint64> onsets = probe.onsets();

    // Each arrival belongs to the latest burst handed over before it; the first arrival may
    // be a burst cut into by the start, so it is left out.
    std::vector<double> delays;
    for (std::size_t index = 1; index < arrivals.size(); ++index) {
        // upper_bound finds the first onset later than the arrival, so the one before it is the
        // burst heard. With onsets at 1.000 s and 2.000 s, an arrival at 2.030 s gives 30 ms. The
        // match holds as long as the delay stays under the one second between bursts.
        auto before = std::upper_bound(onsets.begin(), onsets.end(), arrivals[index]);
        // No onset precedes this arrival, so there is no element before it to subtract.
        if (before == onsets.begin())
            continue;
        delays.push_back(double(arrivals[index] - *(before - 1)) / 1e6);
    }
    measure::Table table({"capture latency", "value"});
    table.row({"bursts measured", QString::number(delays.size())});
    table.row({"median (ms)", measure::fixed(measure::percentile(delays, 50), 1)});
    table.row({"95th percentile (ms)", measure::fixed(measure::percentile(delays, 95), 1)});
    table.row({"maximum (ms)", measure::fixed(measure::percentile(delays, 100), 1)});
    table.row({"samples lost in the capture ring", QString::number(dropped)});
    table.print();
    co_return 0;
}

QCoro::Task<int> session(int seconds)
{
    QTemporaryDir directory;
    const QString speech = directory.filePath(QStringLiteral("speech.wav"));
    // The 20 s on top are the most that the capture-alone stretch takes before the listening
    // session begins.
    const QString error = measure::continuousSpeech(speech, seconds + 20);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "capture: %s\n", qPrintable(error));
        co_return 1;
    }
    simulated::Player player(speech, QStringLiteral("application.name = \"Zoom Workplace\""));
    if (!player.start()) {
        std::fprintf(stderr, "capture: %s\n", qPrintable(player.error()));
        co_return 1;
    }
    PipeWire pipewire;
    Sphinx sphinx;
    std::optional<AudioServer> server;
    // The player's stream may take a while to appear in the server's list. A failed snapshot
    // counts as an attempt like one without the player, and the pauses add up to about ten
    // seconds.
    for (int attempt = 0; attempt < 100 && !server; ++attempt) {
        const Outcome<Snapshot> snapshot = co_await pipewire.snapshot();
        if (snapshot) {
            for (const App& app : snapshot.value().applications) {
                if (app.pid == player.pid())
                    server = snapshot.value().server;
            }
        }
        if (!server)
            co_await QCoro::sleepFor(100ms);
    }
    if (!server) {
        std::fprintf(stderr, "capture: the simulated application was not listed\n");
        co_return 1;
    }

    // Capture alone first, to tell its cost from the recognizer's.
    double captureCpu = 0;
    double captureRate = 0;
    qsizetype captureDropped = 0;
    {
        qsizetype received = 0;
        auto stream = pipewire.stream(App{player.pid(), {}}, *server, [](Failure) {});
        stream->deliverTo([&](const Chunk& chunk) {
            received += chunk.samples.size();
            captureDropped += chunk.dropped;
        });
        if (auto failure = co_await stream->open()) {
            std::fprintf(stderr, "capture: %s\n", qPrintable(failure->description));
            co_return 1;
        }
        // Read after open() has finished, so the cost of connecting stays out of the figure.
        const measure::Usage first = measure::usage();
        const qint64 from = measure::now();
        co_await QCoro::sleepFor(std::chrono::seconds(std::min(seconds, 20)));
        const measure::Usage last = measure::usage();
        const double wall = double(measure::now() - from) / 1e9;
        stream->closeNow();
        // CPU seconds over the time that really passed, as the sleep may overrun: 0.5 s of CPU in
        // 20 s is 2.5 % of one core.
        captureCpu = 100 * (last.cpu - first.cpu) / wall;
        captureRate = double(received) / wall;
    }

    auto listener = std::make_unique<Listener>(sphinx, pipewire);
    int finals = 0;
    int words = 0;
    QString failure;
    QObject::connect(listener.get(), &Listener::update, [&](const QString& text, bool isFinal) {
        // Partial results repeat words that come again in the final, so counting them would
        // inflate the total.
        if (isFinal) {
            ++finals;
            words += int(text.split(u' ', Qt::SkipEmptyParts).size());
        }
    });
    QObject::connect(listener.get(), &Listener::failed,
                     [&](const QString& message) { failure = message; });
    qint64 lost = 0;
    // The latest value replaces the one before, unlike chunk.dropped above, which is summed; the
    // table therefore reads the signal as a running total.
    QObject::connect(listener.get(), &Listener::lost, [&lost](qint64 samples) { lost = samples; });
    // Named arguments: GCC 12 destroys brace-built temporaries in a co_await twice.
    const App application{player.pid(), {}};
    const AudioServer listed = *server;
    if (auto error = co_await listener->start(application, listed)) {
        std::fprintf(stderr, "capture: %s\n", qPrintable(error->description));
        co_return 1;
    }
    const measure::Usage before = measure::usage();
    const qint64 startedAt = measure::now();
    co_await QCoro::sleepFor(std::chrono::seconds(seconds));
    // Read before stop(), so that shutting the session down is not charged to it.
    const measure::Usage after = measure::usage();
    const double wall = double(measure::now() - startedAt) / 1e9;
    listener->stop();

    measure::Table table(
        {QStringLiteral("listening %1 s, continuous speech").arg(seconds), "value"});
    table.row({"capture alone: CPU (% of one core)", measure::fixed(captureCpu, 1)});
    table.row({"capture alone: samples per second", measure::fixed(captureRate, 0)});
    table.row({"capture alone: samples lost in the capture ring", QString::number(captureDropped)});
    table.row({"capture and recognition: CPU (% of one core)",
               measure::fixed(100 * (after.cpu - before.cpu) / wall, 1)});
    table.row({"resident memory at start (MB)", measure::fixed(before.rss / 1024.0, 1)});
    table.row({"resident memory at end (MB)", measure::fixed(after.rss / 1024.0, 1)});
    table.row({"peak resident memory (MB)", measure::fixed(after.peak / 1024.0, 1)});
    table.row({"final results", QString::number(finals)});
    table.row({"words recognised", QString::number(words)});
    table.row({"samples lost in the capture ring", QString::number(lost)});
    table.row({"failure", failure.isEmpty() ? QStringLiteral("none") : failure});
    table.print();
    // A failure during the session still prints the table, but makes the exit status 1.
    co_return failure.isEmpty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption seconds(QStringLiteral("seconds"),
                               QStringLiteral("Length of the listening session (default 60)."),
                               QStringLiteral("N"), QStringLiteral("60"));
    QCommandLineOption bursts(QStringLiteral("bursts"),
                              QStringLiteral("Tone bursts to time (default 20)."),
                              QStringLiteral("N"), QStringLiteral("20"));
    parser.addOptions({seconds, bursts});
    parser.process(application);

    int status = 0;
    // The coroutine reaches its captures through this closure, so the closure has to be a named
    // variable that outlives exec(), not a temporary.
    auto run = [&]() -> QCoro::Task<> {
        // Text that is not a number converts to 0 and, like a negative value, is raised to 1.
        status = co_await latency(std::max(1, parser.value(bursts).toInt()));
        if (status == 0)
            status = co_await session(std::max(1, parser.value(seconds).toInt()));
        QCoreApplication::exit(status);
    };
    // Started from the event loop, because exit() has no effect before exec() runs: if the probe
    // failed to start, run() could finish without ever suspending, and exec() would then never
    // return.
    QTimer::singleShot(0, &application, [&] { run(); });
    application.exec();
    return status;
}
