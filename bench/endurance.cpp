// Endurance benchmark: the real Coach listens to a simulated meeting application on a private
// PipeWire for a long session, first while the application plays silence, then while it speaks
// client sentences without end, and the CPU and resident memory of the whole process are read.
//
//   endurance [--minutes N] [--quiet S] [--speech-model NAME|FOLDER|none]
//   (inside scripts/pipewire-env.sh)
#include "coaching/localmodel.h"
#include "listening/hub/choice.h"
#include "listening/listener.h"
#include "meeting.h"
#include "session/coach.h"
#include "session/program.h"
#include "support/measure.h"
#include "support/modelserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoroTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace std::chrono_literals;
using meeting::listen;
using meeting::rate;
using meeting::Sentence;
using meeting::Speaker;

namespace {

// Sets the process's peak resident memory back to what it holds now, so that the peak read later
// is that of what follows.
void resetPeak()
{
    // On Linux, writing 5 to this file resets the peak resident size. A failure is only reported:
    // the peak shown at the end then also covers what came before the session, such as making the
    // speech.
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (!file.open(QIODevice::WriteOnly) || file.write("5") != 1)
        std::fprintf(stderr, "endurance: the peak memory could not be reset\n");
}

// A long listening session: first `quiet` seconds while the meeting application plays silence,
// then continuous speech for `minutes`.
QCoro::Task<QString> sessionRun(const std::vector<Sentence>& sentences, double minutes,
                                double quiet, LocalModel::Settings settings,
                                const QString& speechModel)
{
    // Done after the sentences were made and before the Program exists, so the peak includes
    // loading the speech model but not the speech synthesis.
    resetPeak();
    std::vector<qint16> programme;
    for (const Sentence& sentence : sentences) {
        programme.insert(programme.end(), sentence.samples.begin(), sentence.samples.end());
        // Each sentence is followed by 0.8 s of silence, the last one too, so the pause also
        // separates the end of the programme from its start when it repeats.
        programme.insert(programme.end(), std::size_t(0.8 * rate), 0);
    }
    // No sentence ends are passed, since nothing is timed per sentence here; the programme repeats
    // until the session is over.
    Speaker speaker(programme, {}, true);
    if (!speaker.start())
        co_return QStringLiteral("the simulated application did not start");
    Program program(std::move(settings));
    program.finals.choose(speechModel);
    if (QString error = co_await listen(program.coach, speaker.pid()); !error.isEmpty())
        co_return error;
    // Each signal replaces the number instead of adding to it, so the table shows the last count
    // the listener reported.
    qint64 lost = 0;
    if (Listener* listener = program.coach.listener())
        QObject::connect(listener, &Listener::lost, [&lost](qint64 samples) { lost = samples; });

    // Silence: the speaker's stream plays zeros until go().
    co_await QCoro::sleepFor(2s);
    // Usage and clock are read together at both ends of the stretch, because the CPU figure is a
    // running total: only the difference, divided by the time that really passed, gives a load. 3
    // s of CPU over 60 s is 5 % of one core.
    const measure::Usage silentFrom = measure::usage();
    const qint64 silentStart = measure::now();
    co_await QCoro::sleepFor(std::chrono::milliseconds(qint64(quiet * 1000)));
    const measure::Usage silentTo = measure::usage();
    const double silentWall = double(measure::now() - silentStart) / 1e9;

    // Only after the silent readings are complete, or speech would leak into them.
    speaker.go();
    int changes = 0;
    // Counts from the first speech on, so the transcript updates include those of the warm-up.
    QObject::connect(&program.coach, &Coach::wordsChanged, &program.coach, [&] { ++changes; });

    // The first half minute settles the decoder and the allocator; growth is counted after it.
    const auto warmup = std::chrono::milliseconds(std::min<qint64>(30000, qint64(minutes * 6000)));
    // The warm-up is a tenth of the session, at most 30 s: 12 s for 2 minutes, 30 s for 10
    // minutes.
    co_await QCoro::sleepFor(warmup);
    const measure::Usage first = measure::usage();
    const qint64 from = measure::now();
    // The warm-up is part of the requested length, not added to it: 10 minutes leave 570 s to
    // measure.
    const auto length = std::chrono::milliseconds(qint64(minutes * 60000)) - warmup;
    co_await QCoro::sleepFor(length);
    const measure::Usage last = measure::usage();
    const double wall = double(measure::now() - from) / 1e9;
    // Read before stop(), after which a session that lasted to the end would no longer be live.
    const bool live = program.coach.live();
    const QString error = program.coach.error();
    program.coach.stop();

    measure::Table table({QStringLiteral("listening %1 min, continuous speech").arg(minutes),
                          QStringLiteral("value")});
    table.row({QStringLiteral("CPU (% of one core)"),
               measure::fixed(100 * (last.cpu - first.cpu) / wall, 1)});
    table.row(
        {QStringLiteral("CPU while the application plays silence, %1 s (% of one core)").arg(quiet),
         measure::fixed(100 * (silentTo.cpu - silentFrom.cpu) / silentWall, 1)});
    // Usage gives memory in KiB; all the memory rows divide by 1024.
    table.row({QStringLiteral("resident memory after warm-up (MB)"),
               measure::fixed(first.rss / 1024, 1)});
    table.row({QStringLiteral("resident memory at end (MB)"), measure::fixed(last.rss / 1024, 1)});
    table.row({QStringLiteral("growth (MB)"), measure::fixed((last.rss - first.rss) / 1024, 1)});
    // The highest since resetPeak(), so it can come from loading the model or from the warm-up and
    // lie above both resident figures.
    table.row({QStringLiteral("peak resident memory (MB)"), measure::fixed(last.peak / 1024, 1)});
    table.row({QStringLiteral("transcript updates"), QString::number(changes)});
    const Finals::Totals heard = program.finals.totals();
    table.row({QStringLiteral("final texts heard again by Whisper (dropped)"),
               QStringLiteral("%1 (%2)").arg(heard.heard).arg(heard.dropped)});
    table.row({QStringLiteral("samples lost in the capture ring"), QString::number(lost)});
    // A session that dropped out is reported here by its error, and the other rows are still
    // printed; it doesn't change the exit status.
    table.row({QStringLiteral("still live"), live ? QStringLiteral("yes") : error});
    table.print();
    co_return QString();
}

QCoro::Task<int> run(double minutes, double quiet, QString speechModel)
{
    QString spoken;
    const std::vector<Sentence> sentences = meeting::sentences(spoken);
    if (sentences.empty()) {
        std::fprintf(stderr, "endurance: %s\n", qPrintable(spoken));
        co_return 1;
    }
    // The model's address uses a port from ModelServer::unused(), as the figures are meant for
    // listening and the guide without a model server.
    LocalModel::Settings closed;
    closed.url = QStringLiteral("http://127.0.0.1:%1/v1").arg(ModelServer::unused());
    if (QString error = co_await sessionRun(sentences, minutes, quiet, closed, speechModel);
        !error.isEmpty()) {
        std::fprintf(stderr, "endurance: %s\n", qPrintable(error));
        co_return 1;
    }
    co_return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption minutes(QStringLiteral("minutes"),
                               QStringLiteral("Length of the listening session (default 10)."),
                               QStringLiteral("N"), QStringLiteral("10"));
    QCommandLineOption quiet(QStringLiteral("quiet"),
                             QStringLiteral("Seconds of silence measured before the long "
                                            "session's speech (default 60)."),
                             QStringLiteral("S"), QStringLiteral("60"));
    QCommandLineOption speechModel(
        QStringLiteral("speech-model"),
        QStringLiteral("The Whisper model that hears the final texts: a name in the Hugging Face "
                       "cache or a folder, or none (default: the program's)."),
        QStringLiteral("NAME"), QString::fromUtf16(hub::defaultSpeechModel));
    parser.addOptions({minutes, quiet, speechModel});
    parser.process(application);

    bool ok = false;
    const double length = parser.value(minutes).toDouble(&ok);
    // An unreadable length is refused with status 2 rather than replaced, while --quiet below
    // falls back to its minimum. At the lowest length, 0.5 minutes, the warm-up takes 3 s and 27 s
    // are measured.
    if (!ok || length < 0.5) {
        std::fprintf(stderr, "endurance: --minutes takes a number of at least 0.5\n");
        return 2;
    }

    // Unreadable text converts to 0 and, like any shorter time, becomes 5 seconds.
    const double silence = std::max(5.0, parser.value(quiet).toDouble());
    const Outcome<QString> folder = meeting::speechModel(parser.value(speechModel));
    if (!folder) {
        std::fprintf(stderr, "endurance: %s\n", qPrintable(folder.failure().description));
        return 1;
    }
    // The lambda refers to locals of main, which stay alive because exec returns only when the
    // benchmark has finished.
    return meeting::exec(application, [&] { return run(length, silence, folder.value()); });
}
