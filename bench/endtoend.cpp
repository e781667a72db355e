// End-to-end benchmark: a simulated meeting application speaks client sentences into a private
// PipeWire, the real Coach listens (PipeWire capture, PocketSphinx, the coaching pipeline), and
// the delays from the end of each sentence to its final text, the guide's cards and the model's
// cards are timed. Then a long listening session with continuous speech shows CPU and memory.
//
// The delays are timed from the end of each sentence's voice (its last sample above -50 dBFS).
//
//   endtoend [--minutes N] [--gap S] [--rounds N] [--quiet S]    (inside scripts/pipewire-env.sh)
#include "coaching/guide.h"
#include "coaching/localmodel.h"
#include "coaching/screening.h"
#include "listening/audio.h"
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
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int rate = audio::sampleRate;
// The simulated meeting application: a playback stream of our own that plays silence until
// go(), then its programme (once, or again and again), and notes the monotonic time at which
// the last sample of each sentence is handed to PipeWire.
class Speaker {
public:
    Speaker(std::vector<qint16> programme, std::vector<std::size_t> ends, bool loop)
        : m_programme(std::move(programme)), m_ends(std::move(ends)), m_loop(loop),
          m_times(m_ends.size())
    {
        for (auto& time : m_times)
            time.store(0);
    }
    bool start() { return m_playback.start(); }
    // The process the server records for the stream: a stand-in, as this process's own streams
    // are never captured.
    qint32 pid() const { return m_playback.pid(); }
    void go() { m_going.store(true); }
    // When sentence `index` ended, in monotonic nanoseconds; 0 while it has not.
    qint64 end(std::size_t index) const { return m_times[index].load(); }

private:
    // PipeWire's real-time thread.
    void fill(qint16* samples, uint32_t frames)
    {
        const qint64 now = measure::now();
        const std::size_t size = m_programme.size();
        for (uint32_t index = 0; index < frames; ++index) {
            qint16 sample = 0;
            if (m_going.load(std::memory_order_relaxed) && (m_loop || m_position < size)) {
                const std::size_t at = m_position % size;
                sample = m_programme[at];
                ++m_position;
                if (!m_loop && m_next < m_ends.size() && m_ends[m_next] == m_position)
                    m_times[m_next++].store(now);
            }
            samples[index] = sample;
        }
    }

    std::vector<qint16> m_programme;
    std::vector<std::size_t> m_ends;
    bool m_loop;
    std::vector<std::atomic<qint64>> m_times;
    std::atomic<bool> m_going{false};
    std::size_t m_position = 0;
    std::size_t m_next = 0;
    // Last, so that its thread has stopped before the state it fills from goes.
    Playback m_playback{"meeting", "Zoom Workplace", rate,
                        [this](qint16* samples, uint32_t frames) { fill(samples, frames); },
                        std::make_shared<Standin>()};
};

// What the session showed, and when.
struct Event {
    qint64 time;
    enum Kind { result, shown } kind;
    QStringList cards;
    engine::State engine;
    QString text; // what a final result added to the history
};

// Records final results (the history growing) and every card assignment.
class Recorder {
public:
    explicit Recorder(Coach& coach) : m_coach(coach)
    {
        // Every source of cards names itself in the engine label right after setting them.
        QObject::connect(&coach, &Coach::engineChanged, &m_timer, [this] {
            m_events.push_back(
                {measure::now(), Event::shown, m_coach.cards(), m_coach.engine(), {}});
        });
        // The history takes a final result without a notification of its own.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { look(); });
        QObject::connect(&coach, &Coach::wordsChanged, &m_timer, [this] { look(); });
        m_timer.start(5);
    }
    const std::vector<Event>& events() const { return m_events; }

private:
    void look()
    {
        if (m_coach.history() != m_history) {
            const QString history = m_coach.history();
            const QString added =
                history.startsWith(m_history) ? history.mid(m_history.size()) : history;
            m_history = history;
            m_events.push_back({measure::now(), Event::result, {}, {}, added.trimmed()});
        }
    }
    Coach& m_coach;
    QTimer m_timer;
    QString m_history;
    std::vector<Event> m_events;
};

// Opens the picker and starts listening to the speaker; an error text, empty on success.
// `started`, when given, is set to the milliseconds from "Start listening" to live.
QCoro::Task<QString> listen(Coach& coach, qint32 speakerPid, double* started = nullptr)
{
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
    while (!coach.live() && coach.error().isEmpty() && measure::now() - from < qint64(30e9))
        co_await QCoro::sleepFor(1ms);
    if (started)
        *started = double(measure::now() - from) / 1e6;
    if (!coach.live())
        co_return QStringLiteral("listening did not start: %1").arg(coach.error());
    co_return QString();
}

struct Sentence {
    QString text;
    std::vector<qint16> samples;
    std::size_t voice = 0; // samples up to the end of the voice
};

// The voice ends with its last sample above the noise floor, -50 dBFS: the clip's own trailing
// silence does not count as speech.
std::size_t voiceLength(const std::vector<qint16>& samples)
{
    constexpr int floor = 104;
    for (std::size_t at = samples.size(); at > 0; --at) {
        if (std::abs(int(samples[at - 1])) > floor)
            return at;
    }
    return 0;
}

// When each listening session went live, in milliseconds from "Start listening".
struct Starts {
    std::vector<double> first; // the first session of a program
    std::vector<double> later;
};

// Each round is a listening session of its own (so each starts with an empty transcript) in
// which every sentence is spoken once, followed by `gap` seconds of silence.
QCoro::Task<QString> sentenceRun(const std::vector<Sentence>& sentences, double gap, int rounds,
                                 LocalModel::Settings settings, measure::Table& table,
                                 bool withModel, Starts& starts)
{
    std::vector<qint16> programme;
    std::vector<std::size_t> ends;
    for (const Sentence& sentence : sentences) {
        ends.push_back(programme.size() + sentence.voice);
        programme.insert(programme.end(), sentence.samples.begin(), sentence.samples.end());
        programme.insert(programme.end(), std::size_t(gap * rate), 0);
    }
    Program program(std::move(settings));
    if (withModel) {
        for (int attempt = 0; attempt < 100 && !program.model.available(); ++attempt)
            co_await QCoro::sleepFor(100ms);
        if (!program.model.available())
            co_return QStringLiteral("the local model server is not available");
    }

    std::vector<double> finals, guides, models;
    int matches = 0;
    for (int round = 0; round < rounds; ++round) {
        Speaker speaker(programme, ends, false);
        if (!speaker.start())
            co_return QStringLiteral("the simulated application did not start");
        double started = NAN;
        if (QString error = co_await listen(program.coach, speaker.pid(), &started);
            !error.isEmpty())
            co_return error;
        (round == 0 ? starts.first : starts.later).push_back(started);
        Recorder recorder(program.coach);
        speaker.go();
        const double length = double(programme.size()) / rate;
        co_await QCoro::sleepFor(std::chrono::milliseconds(qint64(length * 1000) + 500));
        const bool lost = !program.coach.live();
        const QString error = program.coach.error();
        program.coach.stop();
        if (lost)
            co_return QStringLiteral("listening stopped: %1").arg(error);

        for (std::size_t index = 0; index < sentences.size(); ++index) {
            const qint64 end = speaker.end(index);
            // Everything up to the next sentence's start belongs to this one.
            const qint64 next =
                index + 1 < sentences.size()
                    ? end +
                          qint64((double(sentences[index].samples.size() - sentences[index].voice) /
                                      rate +
                                  gap) *
                                 1e9)
                    : std::numeric_limits<qint64>::max();
            double finished = NAN, guide = NAN, model = NAN;
            QStringList shown;
            QStringList heard;
            for (const Event& event : recorder.events()) {
                if (event.time < end || event.time >= next || end == 0)
                    continue;
                const double delay = double(event.time - end) / 1e6;
                if (event.kind == Event::result) {
                    if (std::isnan(finished))
                        finished = delay;
                    heard << event.text;
                }
                if (event.kind == Event::shown && event.engine == engine::State::Guide) {
                    if (std::isnan(guide))
                        guide = delay;
                    shown = event.cards;
                }
                if (event.kind == Event::shown && event.engine == engine::State::Model &&
                    std::isnan(model))
                    model = delay;
            }
            const bool match = shown == cues(sentences[index].text);
            matches += match ? 1 : 0;
            if (!std::isnan(finished))
                finals.push_back(finished);
            if (!std::isnan(guide))
                guides.push_back(guide);
            if (!std::isnan(model))
                models.push_back(model);
            QStringList row{sentences[index].text, heard.join(u' '), measure::fixed(finished, 0),
                            measure::fixed(guide, 0),
                            match ? QStringLiteral("yes") : QStringLiteral("no")};
            if (withModel)
                row << measure::fixed(model, 0);
            table.row(row);
        }
    }
    const std::size_t count = sentences.size() * std::size_t(rounds);
    QStringList median{QStringLiteral("median"), QString(),
                       measure::fixed(measure::percentile(finals, 50), 0),
                       measure::fixed(measure::percentile(guides, 50), 0),
                       QStringLiteral("%1 of %2").arg(matches).arg(count)};
    QStringList high{QStringLiteral("95th percentile"), QString(),
                     measure::fixed(measure::percentile(finals, 95), 0),
                     measure::fixed(measure::percentile(guides, 95), 0), QString()};
    if (withModel) {
        median << measure::fixed(measure::percentile(models, 50), 0);
        high << measure::fixed(measure::percentile(models, 95), 0);
    }
    table.row(median);
    table.row(high);
    co_return QString();
}

// Sets the process's peak resident memory back to what it holds now, so that the peak read later
// is that of what follows.
void resetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (!file.open(QIODevice::WriteOnly) || file.write("5") != 1)
        std::fprintf(stderr, "endtoend: the peak memory could not be reset\n");
}

// A long listening session: first `quiet` seconds while the meeting application plays silence,
// then continuous speech for `minutes`.
QCoro::Task<QString> sessionRun(const std::vector<Sentence>& sentences, double minutes,
                                double quiet, LocalModel::Settings settings)
{
    resetPeak();
    std::vector<qint16> programme;
    for (const Sentence& sentence : sentences) {
        programme.insert(programme.end(), sentence.samples.begin(), sentence.samples.end());
        programme.insert(programme.end(), std::size_t(0.8 * rate), 0);
    }
    Speaker speaker(programme, {}, true);
    if (!speaker.start())
        co_return QStringLiteral("the simulated application did not start");
    Program program(std::move(settings));
    if (QString error = co_await listen(program.coach, speaker.pid()); !error.isEmpty())
        co_return error;

    // Silence: the speaker's stream plays zeros until go().
    co_await QCoro::sleepFor(2s);
    const measure::Usage silentFrom = measure::usage();
    const qint64 silentStart = measure::now();
    co_await QCoro::sleepFor(std::chrono::milliseconds(qint64(quiet * 1000)));
    const measure::Usage silentTo = measure::usage();
    const double silentWall = double(measure::now() - silentStart) / 1e9;

    speaker.go();
    int changes = 0;
    QObject::connect(&program.coach, &Coach::wordsChanged, &program.coach, [&] { ++changes; });

    // The first half minute settles the decoder and the allocator; growth is counted after it.
    const auto warmup = std::chrono::milliseconds(std::min<qint64>(30000, qint64(minutes * 6000)));
    co_await QCoro::sleepFor(warmup);
    const measure::Usage first = measure::usage();
    const qint64 from = measure::now();
    const auto length = std::chrono::milliseconds(qint64(minutes * 60000)) - warmup;
    co_await QCoro::sleepFor(length);
    const measure::Usage last = measure::usage();
    const double wall = double(measure::now() - from) / 1e9;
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
    table.row({QStringLiteral("resident memory after warm-up (MB)"),
               measure::fixed(first.rss / 1024, 1)});
    table.row({QStringLiteral("resident memory at end (MB)"), measure::fixed(last.rss / 1024, 1)});
    table.row({QStringLiteral("growth (MB)"), measure::fixed((last.rss - first.rss) / 1024, 1)});
    table.row({QStringLiteral("peak resident memory (MB)"), measure::fixed(last.peak / 1024, 1)});
    table.row({QStringLiteral("transcript updates"), QString::number(changes)});
    table.row({QStringLiteral("still live"), live ? QStringLiteral("yes") : error});
    table.print();
    co_return QString();
}

QCoro::Task<int> run(double minutes, double gap, int rounds, double quiet)
{
    std::vector<Sentence> sentences;
    for (const QString& text : measure::sentences()) {
        QString error;
        const QVector<qint16> samples = voice::speak(text, QStringLiteral("rms"), &error);
        if (samples.isEmpty()) {
            std::fprintf(stderr, "endtoend: %s\n", qPrintable(error));
            co_return 1;
        }
        std::vector<qint16> clip(samples.begin(), samples.end());
        const std::size_t voice = voiceLength(clip);
        sentences.push_back({text, std::move(clip), voice});
    }

    LocalModel::Settings closed;
    closed.url = QStringLiteral("http://127.0.0.1:%1/v1").arg(ModelServer::unused());

    // First, while the process holds nothing of the runs below, so that its memory is the
    // session's own.
    if (QString error = co_await sessionRun(sentences, minutes, quiet, closed); !error.isEmpty()) {
        std::fprintf(stderr, "endtoend: %s\n", qPrintable(error));
        co_return 1;
    }

    Starts starts;
    measure::Table guide({QStringLiteral("sentence (no model)"), QStringLiteral("recognised"),
                          QStringLiteral("end of voice to final text (ms)"),
                          QStringLiteral("to guide cards (ms)"), QStringLiteral("cards match")});
    if (QString error = co_await sentenceRun(sentences, gap, rounds, closed, guide, false, starts);
        !error.isEmpty()) {
        std::fprintf(stderr, "endtoend: %s\n", qPrintable(error));
        co_return 1;
    }
    guide.print();

    // A local server that answers at once with cards that pass the screening.
    ModelServer server;
    if (!server.start()) {
        std::fprintf(stderr, "endtoend: the local model server did not start\n");
        co_return 1;
    }
    const QStringList answer{
        QStringLiteral("Let me walk you through how changes to the plan work."),
        QStringLiteral("Which part of the plan worries you most?"),
        QStringLiteral("Read the agreement's terms before you answer.")};
    if (!acceptable(answer, sentences.front().text))
        std::fprintf(stderr, "endtoend: the scripted answer does not pass the screening\n");
    const QJsonObject cards{{QStringLiteral("reply"), answer[0]},
                            {QStringLiteral("question"), answer[1]},
                            {QStringLiteral("check"), answer[2]}};
    ModelServer::Answer models;
    models.body = ModelServer::listing({QStringLiteral("bench")});
    server.script("GET", "/v1/models", models);
    ModelServer::Answer completion;
    completion.body = ModelServer::completion(
        QString::fromUtf8(QJsonDocument(cards).toJson(QJsonDocument::Compact)));
    server.script("POST", "/v1/chat/completions", completion);
    LocalModel::Settings local;
    local.url = server.base();
    local.interval = 1000ms;
    measure::Table model(
        {QStringLiteral("sentence (local model server)"), QStringLiteral("recognised"),
         QStringLiteral("end of voice to final text (ms)"), QStringLiteral("to guide cards (ms)"),
         QStringLiteral("cards match"), QStringLiteral("to model cards (ms)")});
    if (QString error = co_await sentenceRun(sentences, gap, rounds, local, model, true, starts);
        !error.isEmpty()) {
        std::fprintf(stderr, "endtoend: %s\n", qPrintable(error));
        co_return 1;
    }
    model.print();

    measure::Table start({QStringLiteral("Start listening to live (ms)"),
                          QStringLiteral("sessions"), QStringLiteral("median"),
                          QStringLiteral("highest")});
    const auto highest = [](const std::vector<double>& values) {
        return values.empty() ? NAN : *std::max_element(values.begin(), values.end());
    };
    start.row({QStringLiteral("first session of the program (loads the model)"),
               QString::number(starts.first.size()),
               measure::fixed(measure::percentile(starts.first, 50), 0),
               measure::fixed(highest(starts.first), 0)});
    start.row({QStringLiteral("later sessions"), QString::number(starts.later.size()),
               measure::fixed(measure::percentile(starts.later, 50), 0),
               measure::fixed(highest(starts.later), 0)});
    start.print();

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
    QCommandLineOption gap(QStringLiteral("gap"),
                           QStringLiteral("Seconds of silence after each sentence (default 4)."),
                           QStringLiteral("S"), QStringLiteral("4"));
    QCommandLineOption rounds(QStringLiteral("rounds"),
                              QStringLiteral("Listening sessions in which every sentence is "
                                             "spoken once, for each table (default 4)."),
                              QStringLiteral("N"), QStringLiteral("4"));
    QCommandLineOption quiet(QStringLiteral("quiet"),
                             QStringLiteral("Seconds of silence measured before the long "
                                            "session's speech (default 60)."),
                             QStringLiteral("S"), QStringLiteral("60"));
    parser.addOptions({minutes, gap, rounds, quiet});
    parser.process(application);

    bool ok = false;
    const double length = parser.value(minutes).toDouble(&ok);
    if (!ok || length < 0.5) {
        std::fprintf(stderr, "endtoend: --minutes takes a number of at least 0.5\n");
        return 2;
    }
    const double pause = std::max(2.0, parser.value(gap).toDouble());

    int status = 0;
    auto start = [&]() -> QCoro::Task<> {
        status = co_await run(length, pause, std::max(1, parser.value(rounds).toInt()),
                              std::max(5.0, parser.value(quiet).toDouble()));
        QCoreApplication::exit(status);
    };
    QTimer::singleShot(0, &application, [&] { start(); });
    application.exec();
    return status;
}
