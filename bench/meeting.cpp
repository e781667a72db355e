/*
 * Gives the listening benchmarks their common steps: client sentences turned into samples, a Coach
 * brought to live on the simulated application, and a coroutine run inside the Qt event loop.
 * Failures travel as text or an Outcome, and the benchmarks print them. The speech model is
 * resolved first, then exec drives the benchmark, which makes the sentences and calls listen for
 * each session.
 */
#include "meeting.h"

#include "listening/hub/cache.h"
#include "session/coach.h"
#include "support/measure.h"
#include "support/voice.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QProcessEnvironment>
#include <QTimer>
#include <cstdlib>

using namespace std::chrono_literals;

namespace meeting {

namespace {

// The voice ends with its last sample above the noise floor, -50 dBFS: the clip's own trailing
// silence does not count as speech.
std::size_t voiceLength(const std::vector<qint16>& samples)
{
    // 32768 × 10^(-50/20) is about 103.6, rounded up.
    constexpr int floor = 104;
    // Returns a length, not an index: {0, 500, -200, 50} gives 3.
    for (std::size_t at = samples.size(); at > 0; --at) {
        if (std::abs(int(samples[at - 1])) > floor)
            return at;
    }
    return 0;
}

} // namespace

std::vector<Sentence> sentences(QString& error)
{
    std::vector<Sentence> sentences;
    for (const QString& text : measure::sentences()) {
        const QVector<qint16> samples = voice::speak(text, QStringLiteral("rms"), &error);
        // One failed sentence empties the whole list, so callers need only test for empty.
        if (samples.isEmpty())
            return {};
        std::vector<qint16> clip(samples.begin(), samples.end());
        // Measured before the clip is moved away.
        const std::size_t voice = voiceLength(clip);
        sentences.push_back({text, std::move(clip), voice});
    }
    return sentences;
}

// Opens the picker and starts listening to the speaker; an error text, empty on success.
// `started`, when given, is set to the milliseconds from "Start listening" to live.
QCoro::Task<QString> listen(Coach& coach, qint32 speakerPid, double* started)
{
    // The application may take a while to appear, so the picker is reopened until it is
    // preselected.
    for (int attempt = 0; attempt < 100; ++attempt) {
        co_await coach.choose();
        if (coach.selected() == speakerPid)
            break;
        co_await QCoro::sleepFor(100ms);
    }
    if (coach.selected() != speakerPid)
        co_return QStringLiteral("the simulated application was not preselected (%1)")
            .arg(coach.error());
    coach.setConsent(true);
    const qint64 from = measure::now();
    co_await coach.begin();
    // Stops at live, at an error or after 30 s.
    while (!coach.live() && coach.error().isEmpty() && measure::now() - from < qint64(30e9))
        co_await QCoro::sleepFor(1ms);
    if (started)
        *started = double(measure::now() - from) / 1e6;
    if (!coach.live())
        co_return QStringLiteral("listening did not start: %1").arg(coach.error());
    co_return QString();
}

int exec(QCoreApplication& application, const std::function<QCoro::Task<int>()>& benchmark)
{
    int status = 0;
    auto start = [&]() -> QCoro::Task<> {
        status = co_await benchmark();
        QCoreApplication::exit(status);
    };
    // Deferred until the loop runs, because exit() has no effect before that.
    QTimer::singleShot(0, &application, [&] { start(); });
    application.exec();
    return status;
}

Outcome<QString> speechModel(const QString& value)
{
    if (value.isEmpty() || value == QLatin1String("none"))
        return QString();
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    Outcome<hub::Located> located = hub::locate(value, hub::cacheRoot(environment), environment);
    if (!located)
        return located.failure();
    return located.value().folder;
}

} // namespace meeting
