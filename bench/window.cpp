// Window benchmark: the program as a user starts it, with its real window drawn by Qt Quick's
// software renderer. Times process start to the window's first frame, then listens to a
// simulated meeting application that speaks without end and shows the resident memory and CPU
// of the whole program, window included, and how the memory grows.
//
//   window [--minutes N] [--speech-model NAME|FOLDER|none]
//   (inside scripts/pipewire-env.sh, on scripts/xvfb-env.sh's display)
#include "app/host.h"
#include "app/platform.h"
#include "coaching/localmodel.h"
#include "listening/audio.h"
#include "listening/hub/cache.h"
#include "listening/hub/choice.h"
#include "session/coach.h"
#include "session/program.h"
#include "support/listening/playback.h"
#include "support/measure.h"
#include "support/modelserver.h"
#include "support/simulated.h"
#include "support/voice.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoroTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Seconds since this process started, from the kernel's record of its start (in clock ticks).
double sinceProcessStart()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return NAN;
    const QByteArray line = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // After the parenthesis and the space, index 0 is the third field of the stat line, so index
    // 19 is the twenty-second, the start time. Reading it needs at least 20 fields.
    if (fields.size() < 20)
        return NAN;
    // The start is counted in clock ticks since boot: at 100 ticks a second, 123456 means 1234.56
    // s. The result is therefore no finer than one tick, 10 ms at that rate.
    const double started = fields[19].toDouble() / double(sysconf(_SC_CLK_TCK));
    timespec now{};
    // This clock counts from boot and includes time spent suspended, like the kernel's start time.
    // CLOCK_MONOTONIC would leave suspension out and give too small a difference on a machine that
    // has slept.
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9 - started;
}

// The simulated meeting application: the client sentences with pauses, again and again.
class Speaker {
public:
    // The playback callback holds a pointer to this object, so a Speaker has to stay where it was
    // built while it plays.
    explicit Speaker(std::vector<qint16> programme) : m_programme(std::move(programme)) {}
    // An empty programme is refused before playback starts, because fill takes the position modulo
    // the programme's length.
    bool start() { return !m_programme.empty() && m_playback.start(); }
    // The process the server records for the stream: a stand-in, as this process's own streams
    // are never captured.
    qint32 pid() const { return m_playback.pid(); }

private:
    // Runs on the playback's thread and wraps round at the end, so the speech does not stop. It
    // takes no lock: the position is used nowhere else, and the programme is not changed once
    // playback has started.
    void fill(qint16* samples, uint32_t frames)
    {
        for (uint32_t index = 0; index < frames; ++index)
            samples[index] = m_programme[m_position++ % m_programme.size()];
    }
    std::vector<qint16> m_programme;
    std::size_t m_position = 0;
    // Last, so that its thread has stopped before the state it fills from goes.
    Playback m_playback{"meeting", "Zoom Workplace", audio::sampleRate,
                        [this](qint16* samples, uint32_t frames) { fill(samples, frames); },
                        std::make_shared<Standin>()};
};

// Appends the spoken sentences to the list and returns an empty string, or returns the
// synthesiser's error at the first sentence that yields no samples.
QString programme(std::vector<qint16>& into)
{
    for (const QString& text : measure::sentences()) {
        QString error;
        const QVector<qint16> samples = voice::speak(text, QStringLiteral("rms"), &error);
        if (samples.isEmpty())
            return error;
        into.insert(into.end(), samples.begin(), samples.end());
        // The pause follows the last sentence too, so the jump back to the first one sounds like
        // any other gap between sentences.
        into.insert(into.end(), std::size_t(audio::samples(800ms)), 0);
    }
    return {};
}

// Brings the coach to live listening on the given process and returns an empty string, or the
// reason it failed. The application may take a moment to appear, so the choice is repeated up to
// 100 times with 100 ms between, about 10 s plus the time of the choices themselves.
QCoro::Task<QString> listen(Coach& coach, qint32 speakerPid)
{
    for (int attempt = 0; attempt < 100 && coach.selected() != speakerPid; ++attempt) {
        co_await coach.choose();
        if (coach.selected() != speakerPid)
            co_await QCoro::sleepFor(100ms);
    }
    if (coach.selected() != speakerPid)
        co_return QStringLiteral("the simulated application was not preselected");
    // Consent is given before listening begins, as a user would have to do it.
    coach.setConsent(true);
    co_await coach.begin();
    // Waits up to 3000 times 10 ms, about 30 s, for listening to go live, and gives up early once
    // the coach reports an error.
    for (int wait = 0; wait < 3000 && !coach.live() && coach.error().isEmpty(); ++wait)
        co_await QCoro::sleepFor(10ms);
    if (!coach.live())
        co_return QStringLiteral("listening did not start: %1").arg(coach.error());
    co_return QString();
}

QCoro::Task<int> run(Coach& coach, const std::atomic<double>& shown, double minutes)
{
    // NAN means that no frame has been shown yet. Waiting with a coroutine sleep leaves the event
    // loop free to draw the very frame this is waiting for.
    while (std::isnan(shown.load()))
        co_await QCoro::sleepFor(5ms);
    measure::Table start({QStringLiteral("start-up"), QStringLiteral("value")});
    start.row({QStringLiteral("process start to the window's first frame (ms)"),
               measure::fixed(shown.load() * 1000, 0)});
    start.row({QStringLiteral("resident memory with the window shown (MB)"),
               measure::fixed(measure::usage().rss / 1024, 1)});
    start.print();

    std::vector<qint16> samples;
    if (QString error = programme(samples); !error.isEmpty()) {
        std::fprintf(stderr, "window: %s\n", qPrintable(error));
        co_return 1;
    }
    // Created after the start-up table, so neither speech synthesis nor playback counts towards
    // the start-up memory. It lives until this coroutine ends, so it is still speaking when the
    // last figures are taken.
    Speaker speaker(std::move(samples));
    if (!speaker.start()) {
        std::fprintf(stderr, "window: the simulated application did not start\n");
        co_return 1;
    }
    if (QString error = co_await listen(coach, speaker.pid()); !error.isEmpty()) {
        std::fprintf(stderr, "window: %s\n", qPrintable(error));
        co_return 1;
    }

    // The first half minute settles the decoder, the renderer's caches and the allocator.
    const auto warmup = std::chrono::milliseconds(std::min<qint64>(30000, qint64(minutes * 6000)));
    co_await QCoro::sleepFor(warmup);
    const measure::Usage first = measure::usage();
    const qint64 from = measure::now();
    double highest = first.rss;
    // The warm-up is a tenth of the session, at most 30 s, and is part of the length asked for: 5
    // minutes give 30 s of warm-up and 270 s measured, half a minute gives 3 s and 27 s.
    const qint64 until = from + qint64(minutes * 60e9) - qint64(warmup.count()) * 1000000;
    while (measure::now() < until) {
        co_await QCoro::sleepFor(1s);
        // Sampled once a second, so a shorter spike can be missed here. The process's peak in the
        // table has no such gaps but also covers start-up and warm-up.
        highest = std::max(highest, measure::usage().rss);
    }
    const measure::Usage last = measure::usage();
    const double wall = double(measure::now() - from) / 1e9;
    // The state and the error are read before stop, which ends listening and would make a good run
    // look like one that had broken off.
    const bool live = coach.live();
    const QString error = coach.error();
    coach.stop();

    measure::Table table({QStringLiteral("window listening %1 min, continuous speech").arg(minutes),
                          QStringLiteral("value")});
    // CPU seconds over the measured wall time: 27 s in 270 s prints 10.0. The simulated speaker
    // runs in this process and is included, and several busy threads can take the figure above
    // 100.
    table.row({QStringLiteral("CPU (% of one core)"),
               measure::fixed(100 * (last.cpu - first.cpu) / wall, 1)});
    table.row({QStringLiteral("resident memory after warm-up (MB)"),
               measure::fixed(first.rss / 1024, 1)});
    table.row({QStringLiteral("resident memory at end (MB)"), measure::fixed(last.rss / 1024, 1)});
    table.row({QStringLiteral("highest resident memory while listening (MB)"),
               measure::fixed(highest / 1024, 1)});
    table.row({QStringLiteral("growth (MB)"), measure::fixed((last.rss - first.rss) / 1024, 1)});
    table.row({QStringLiteral("peak resident memory of the process (MB)"),
               measure::fixed(last.peak / 1024, 1)});
    table.row({QStringLiteral("still live"), live ? QStringLiteral("yes") : error});
    table.print();
    co_return live ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Set before the application exists, so that Qt Quick finds it when it picks its renderer. A
    // value already in the environment is kept, which lets another backend be measured.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    const auto application = platform::application(argc, argv);

    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption minutes(QStringLiteral("minutes"),
                               QStringLiteral("Length of the listening session (default 5)."),
                               QStringLiteral("N"), QStringLiteral("5"));
    QCommandLineOption speechModel(
        QStringLiteral("speech-model"),
        QStringLiteral("The Whisper model that hears the final texts: a name in the Hugging Face "
                       "cache or a folder, or none (default: the program's)."),
        QStringLiteral("NAME"), QString::fromUtf16(hub::defaultSpeechModel));
    parser.addOptions({minutes, speechModel});
    parser.process(*application);
    // Text that is not a number parses as 0 and so becomes the shortest session, half a minute.
    const double length = std::max(0.5, parser.value(minutes).toDouble());
    // Stays empty for "none", and the program is then given no model folder.
    QString folder;
    if (parser.value(speechModel) != QLatin1String("none")) {
        const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const Outcome<hub::Located> located =
            hub::locate(parser.value(speechModel), hub::cacheRoot(environment), environment);
        if (!located) {
            std::fprintf(stderr, "window: %s\n", qPrintable(located.failure().description));
            return 1;
        }
        folder = located.value().folder;
    }

    // As the program starts, with no model server to answer.
    LocalModel::Settings settings;
    settings.url = QStringLiteral("http://127.0.0.1:%1/v1").arg(ModelServer::unused());
    Program program(settings);
    program.finals.choose(folder);
    Coach& coach = program.coach;
    Host host(coach);
    std::atomic<double> shown{NAN};
    if (!host.launch(false))
        return 1;
    // Fires for every frame, but the check for NAN keeps the time of the first one. The value is
    // atomic, so it can be stored and polled from different threads.
    QObject::connect(host.window(), &QQuickWindow::frameSwapped, host.window(), [&shown] {
        if (std::isnan(shown.load()))
            shown.store(sinceProcessStart());
    });

    int status = 0;
    // The coroutine reaches its captures through this lambda object, not through a copy in its own
    // frame, so the lambda has to be a named variable that outlives the event loop. A temporary
    // would be gone at the first suspension.
    auto start = [&]() -> QCoro::Task<> {
        status = co_await run(coach, shown, length);
        QCoreApplication::exit(status);
    };
    // Starts the run from inside the event loop, where the exit call at its end takes effect;
    // called before exec, it would do nothing.
    QTimer::singleShot(0, application.get(), [&] { start(); });
    application->exec();
    return status;
}
