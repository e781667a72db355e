// End-to-end benchmark: a simulated meeting application speaks client sentences into a private
// PipeWire, the real Coach listens (PipeWire capture, PocketSphinx, the coaching pipeline), and
// the delays from the end of each sentence to its final text, the guide's cards and the model's
// cards are timed, with the time from "Start listening" to live. bench_endurance measures CPU
// and memory over a long session.
//
// The delays are timed from the end of each sentence's voice (its last sample above -50 dBFS),
// the first words from its start. The first cards come from the live words; when the final text
// differs from them (Whisper's always does), the cards of the final text follow.
//
//   endtoend [--gap S] [--rounds N] [--speech-model NAME|FOLDER|none]
//   (inside scripts/pipewire-env.sh)
#include "coaching/guide.h"
#include "coaching/localmodel.h"
#include "coaching/screening.h"
#include "listening/hub/choice.h"
#include "meeting.h"
#include "session/coach.h"
#include "session/program.h"
#include "support/measure.h"
#include "support/modelserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoroTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

using namespace std::chrono_literals;
using meeting::listen;
using meeting::rate;
using meeting::Sentence;
using meeting::Speaker;

namespace {

// What the session showed, and when.
struct Event {
    qint64 time;
    // Which other fields are filled depends on the kind: a result carries text, shown carries the
    // cards and the engine that set them, words carries the live words in text.
    enum Kind { result, shown, words } kind;
    Cards cards;
    engine::State engine;
    QString text; // what a final result added to the history
};

// Records final results (the history growing) and every card assignment.
class Recorder {
public:
    // The coach must outlive the recorder, which keeps a reference to it. All connections use
    // m_timer as their context, so they end with the recorder and a later round's signals can't
    // reach an old one.
    explicit Recorder(Coach& coach) : m_coach(coach)
    {
        // Every source of cards names itself in the engine label right after setting them.
        QObject::connect(&coach, &Coach::engineChanged, &m_timer, [this] {
            // Cards and engine are copied at the moment of the signal, so later assignments don't
            // change an event already recorded.
            m_events.push_back(
                {measure::now(), Event::shown, m_coach.cards(), m_coach.engine(), {}});
        });
        // The history takes a final result without a notification of its own.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { look(); });
        // The history is looked at here too, so a final text that arrives together with a change
        // of words is stamped at once instead of at the next tick.
        QObject::connect(&coach, &Coach::wordsChanged, &m_timer, [this] {
            m_events.push_back({measure::now(), Event::words, {}, {}, m_coach.words()});
            look();
        });
        // The tick bounds how late a result is noticed: its delay can read about 5 ms too long.
        m_timer.start(5);
    }
    const std::vector<Event>& events() const { return m_events; }

private:
    // Records what the history gained since the last look. Going from "a b" to "a b c" records
    // "c". If the old history is no longer a prefix, because it was cut or replaced, the whole new
    // history is recorded.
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

// When each listening session went live, in milliseconds from "Start listening".
struct Starts {
    // Both passes of the benchmark add to the same Starts, each with its own Program, so this ends
    // up with one value per pass.
    std::vector<double> first; // the first session of a program
    std::vector<double> later;
};

// Each round is a listening session of its own (so each starts with an empty transcript) in
// which every sentence is spoken once, followed by `gap` seconds of silence.
QCoro::Task<QString> sentenceRun(const std::vector<Sentence>& sentences, double gap, int rounds,
                                 LocalModel::Settings settings, measure::Table& table,
                                 bool withModel, Starts& starts, const QString& speechModel,
                                 const ModelServer* server)
{
    // The whole round is laid out as one run of samples: each clip, then its gap. The reference
    // parameters are used across suspensions, so the caller has to keep them alive until this
    // coroutine ends; run() does so by awaiting it.
    std::vector<qint16> programme;
    std::vector<std::size_t> ends;
    for (const Sentence& sentence : sentences) {
        // Must be computed before the clip is appended, while the size is still the clip's first
        // sample. If 100000 samples are already there and the voice is 38000 long, the end is
        // 138000, however much silence the clip has after it.
        ends.push_back(programme.size() + sentence.voice);
        programme.insert(programme.end(), sentence.samples.begin(), sentence.samples.end());
        programme.insert(programme.end(), std::size_t(gap * rate), 0);
    }
    // One Program serves all the rounds, so only round 0 pays for what is loaded once; that is why
    // its start is kept apart from the later ones.
    Program program(std::move(settings));
    program.finals.choose(speechModel);
    if (withModel) {
        // Waits up to about 10 seconds (100 tries of 100 ms) for the model, so that the first
        // sentence isn't spoken before the model can answer.
        for (int attempt = 0; attempt < 100 && !program.model.available(); ++attempt)
            co_await QCoro::sleepFor(100ms);
        if (!program.model.available())
            co_return QStringLiteral("the local model server is not available");
    }

    // Here later holds the delays to the guide cards of the final text; it has nothing to do with
    // Starts::later.
    std::vector<double> finals, guides, models, later, words;
    int matches = 0;
    int asked = 0;
    for (int round = 0; round < rounds; ++round) {
        Speaker speaker(programme, ends, false);
        if (!speaker.start())
            co_return QStringLiteral("the simulated application did not start");
        double started = NAN;
        if (QString error = co_await listen(program.coach, speaker.pid(), &started);
            !error.isEmpty())
            co_return error;
        (round == 0 ? starts.first : starts.later).push_back(started);
        // Created once listening is live and before go(), so the record covers the whole programme
        // and nothing from the start-up.
        Recorder recorder(program.coach);
        speaker.go();
        const double length = double(programme.size()) / rate;
        // The last sentence gets its gap plus this extra half second for its results to arrive.
        co_await QCoro::sleepFor(std::chrono::milliseconds(qint64(length * 1000) + 500));
        // State and error are read before stop(), which ends the session on purpose and would hide
        // whether it had already dropped out. Nothing is awaited after this in the round, so the
        // recorder's timer can't add events while they are being read.
        const bool lost = !program.coach.live();
        const QString error = program.coach.error();
        program.coach.stop();
        if (lost)
            co_return QStringLiteral("listening stopped: %1").arg(error);

        for (std::size_t index = 0; index < sentences.size(); ++index) {
            // An end of 0 means there is no time to measure from, and every event is then passed
            // over. Otherwise the window closes after the clip's trailing silence and the gap: a 3
            // s clip with 2.8 s of voice and a 4 s gap gives 0.2 + 4 = 4.2 s after the end. The
            // last sentence has no successor, so its window stays open.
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
            // NaN stands for "not seen yet": each delay is set by the first matching event only,
            // and one that stays NaN never came.
            double finished = NAN, guide = NAN, model = NAN, final = NAN, first = NAN;
            Cards shown;
            QStringList heard;
            // Counts back from the measured end by the length of the voice, in nanoseconds like
            // the event times.
            const qint64 start = end - qint64(double(sentences[index].voice) * 1e9 / rate);
            for (const Event& event : recorder.events()) {
                // Live words usually come while the sentence is still being spoken, so they are
                // matched from its start, and before the test below drops everything earlier than
                // its end.
                if (event.kind == Event::words && event.time >= start && event.time < next &&
                    end != 0 && std::isnan(first))
                    first = double(event.time - start) / 1e6;
                // Guide cards set during the voice don't count: the guide's delay is that of the
                // first cards set after the voice ended, even if earlier ones were already on
                // show.
                if (event.time < end || event.time >= next || end == 0)
                    continue;
                const double delay = double(event.time - end) / 1e6;
                if (event.kind == Event::result) {
                    if (std::isnan(finished))
                        finished = delay;
                    // One sentence can be split into several final results. The delay is that of
                    // the first, while the text gathers them all.
                    heard << event.text;
                }
                if (event.kind == Event::shown && event.engine == engine::State::Guide) {
                    if (std::isnan(guide))
                        guide = delay;
                    // The cards of the final text: the first ones coached after it came.
                    if (!std::isnan(finished) && std::isnan(final))
                        final = delay;
                    // Overwritten each time, so the guide's last cards in the window are the ones
                    // compared with the expected ones.
                    shown = event.cards;
                }
                if (event.kind == Event::shown && event.engine == engine::State::Model &&
                    std::isnan(model))
                    model = delay;
            }
            // Compares with the cards for the sentence as written, so a misheard word counts
            // against the match only if it changes the cards. If the guide set none after the
            // voice, empty cards are compared.
            const bool match = shown == cues(sentences[index].text);
            matches += match ? 1 : 0;
            // Delays that never came are left out, so the percentiles describe only the sentences
            // that got an answer. Read them beside the match count, which covers every sentence.
            if (!std::isnan(finished))
                finals.push_back(finished);
            if (!std::isnan(guide))
                guides.push_back(guide);
            if (!std::isnan(final))
                later.push_back(final);
            if (!std::isnan(first))
                words.push_back(first);
            if (!std::isnan(model))
                models.push_back(model);
            // The cells follow the order of the columns in run(): the sentence, then the six
            // shared columns. Changing one means changing the other, and the two summary rows
            // below.
            QStringList row{sentences[index].text,
                            heard.join(u' '),
                            measure::fixed(first, 0),
                            measure::fixed(finished, 0),
                            measure::fixed(guide, 0),
                            measure::fixed(final, 0),
                            match ? QStringLiteral("yes") : QStringLiteral("no")};
            if (withModel) {
                // Whether a question to the model held the final text.
                const QString text = heard.join(u' ');
                bool held = false;
                // The JSON is written out again and searched as text, wherever in the question the
                // sentence stands. An empty text has to be ruled out first, since every string
                // contains the empty one and a sentence never heard would count as asked.
                for (const ModelServer::Request& request : server->requests()) {
                    if (request.path == "/v1/chat/completions" && !text.isEmpty() &&
                        QString::fromUtf8(QJsonDocument(request.json()).toJson()).contains(text))
                        held = true;
                }
                asked += held ? 1 : 0;
                row << measure::fixed(model, 0)
                    << (held ? QStringLiteral("yes") : QStringLiteral("no"));
            }
            table.row(row);
        }
    }
    // Every sentence of every round, heard or not: 10 sentences in 4 rounds make the counts read
    // "of 40".
    const std::size_t count = sentences.size() * std::size_t(rounds);
    QStringList median{QStringLiteral("median"),
                       QString(),
                       measure::fixed(measure::percentile(words, 50), 0),
                       measure::fixed(measure::percentile(finals, 50), 0),
                       measure::fixed(measure::percentile(guides, 50), 0),
                       measure::fixed(measure::percentile(later, 50), 0),
                       QStringLiteral("%1 of %2").arg(matches).arg(count)};
    QStringList high{QStringLiteral("95th percentile"),
                     QString(),
                     measure::fixed(measure::percentile(words, 95), 0),
                     measure::fixed(measure::percentile(finals, 95), 0),
                     measure::fixed(measure::percentile(guides, 95), 0),
                     measure::fixed(measure::percentile(later, 95), 0),
                     QString()};
    if (withModel) {
        // Fills the two columns that only the table with a model has, in step with the cells added
        // to each row above.
        median << measure::fixed(measure::percentile(models, 50), 0)
               << QStringLiteral("%1 of %2").arg(asked).arg(count);
        high << measure::fixed(measure::percentile(models, 95), 0) << QString();
    }
    table.row(median);
    table.row(high);
    co_return QString();
}

// Runs the same sentences twice, first with the guide alone and then with a scripted model, and
// returns the exit status. The model's folder is taken by value so that the coroutine owns it
// across its suspensions.
QCoro::Task<int> run(double gap, int rounds, QString speechModel)
{
    QString spoken;
    // An empty list means the speech could not be made; the reason is then in spoken.
    const std::vector<Sentence> sentences = meeting::sentences(spoken);
    if (sentences.empty()) {
        std::fprintf(stderr, "endtoend: %s\n", qPrintable(spoken));
        co_return 1;
    }

    // The first pass must show the guide alone, so its address uses a port from
    // ModelServer::unused() and no model is waited for.
    LocalModel::Settings closed;
    closed.url = QStringLiteral("http://127.0.0.1:%1/v1").arg(ModelServer::unused());

    Starts starts;
    const QStringList columns{QStringLiteral("recognised"),
                              QStringLiteral("start of voice to first words (ms)"),
                              QStringLiteral("end of voice to final text (ms)"),
                              QStringLiteral("to first guide cards (ms)"),
                              QStringLiteral("to guide cards of the final text (ms)"),
                              QStringLiteral("cards match")};
    measure::Table guide(QStringList{QStringLiteral("sentence (no model)")} + columns);
    if (QString error = co_await sentenceRun(sentences, gap, rounds, closed, guide, false, starts,
                                             speechModel, nullptr);
        !error.isEmpty()) {
        std::fprintf(stderr, "endtoend: %s\n", qPrintable(error));
        co_return 1;
    }
    // Printed before the second pass starts, so these figures survive if that one fails.
    guide.print();

    // A local server that answers at once with cards that pass the screening.
    ModelServer server;
    if (!server.start()) {
        std::fprintf(stderr, "endtoend: the local model server did not start\n");
        co_return 1;
    }
    const Cards answer{QStringLiteral("Let me walk you through how changes to the plan work."),
                       QStringLiteral("Which part of the plan worries you most?"),
                       QStringLiteral("Read the agreement's terms before you answer.")};
    // Only a warning: the run goes on, but cards that are screened out would leave the model's
    // columns without meaning. The check is made against the first sentence only.
    if (!acceptable(answer, sentences.front().text))
        std::fprintf(stderr, "endtoend: the scripted answer does not pass the screening\n");
    const QJsonObject cards{{QStringLiteral("reply"), answer.reply},
                            {QStringLiteral("question"), answer.question},
                            {QStringLiteral("check"), answer.check}};
    // Both answers are scripted before sentenceRun creates the Program that will ask for them.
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
    // Nine columns: the sentence, the six shared ones and the two that sentenceRun adds when it
    // runs with a model.
    measure::Table model(QStringList{QStringLiteral("sentence (local model server)")} + columns +
                         QStringList{QStringLiteral("to model cards (ms)"),
                                     QStringLiteral("model asked with the final text")});
    if (QString error = co_await sentenceRun(sentences, gap, rounds, local, model, true, starts,
                                             speechModel, &server);
        !error.isEmpty()) {
        std::fprintf(stderr, "endtoend: %s\n", qPrintable(error));
        co_return 1;
    }
    model.print();

    measure::Table start({QStringLiteral("Start listening to live (ms)"),
                          QStringLiteral("sessions"), QStringLiteral("median"),
                          QStringLiteral("highest")});
    // With --rounds 1 there are no later sessions, and the highest of an empty list would read
    // past its end; NaN marks the missing figure instead.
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
    QCommandLineOption gap(QStringLiteral("gap"),
                           QStringLiteral("Seconds of silence after each sentence (default 4)."),
                           QStringLiteral("S"), QStringLiteral("4"));
    QCommandLineOption rounds(QStringLiteral("rounds"),
                              QStringLiteral("Listening sessions in which every sentence is "
                                             "spoken once, for each table (default 4)."),
                              QStringLiteral("N"), QStringLiteral("4"));
    QCommandLineOption speechModel(
        QStringLiteral("speech-model"),
        QStringLiteral("The Whisper model that hears the final texts: a name in the Hugging Face "
                       "cache or a folder, or none for PocketSphinx alone (default: the "
                       "program's)."),
        QStringLiteral("NAME"), QString::fromUtf16(hub::defaultSpeechModel));
    parser.addOptions({gap, rounds, speechModel});
    parser.process(application);
    // Text that isn't a number converts to 0 and so becomes 2 seconds, as does any shorter gap.
    // The gap is also the time a sentence has for its results before the next one's window begins.
    const double pause = std::max(2.0, parser.value(gap).toDouble());
    // Resolved before anything is played, so a model that can't be found ends the program at once
    // with its reason.
    const Outcome<QString> folder = meeting::speechModel(parser.value(speechModel));
    if (!folder) {
        std::fprintf(stderr, "endtoend: %s\n", qPrintable(folder.failure().description));
        return 1;
    }

    // Zero, negative or unreadable counts become one session, so round 0 always runs.
    const int sessions = std::max(1, parser.value(rounds).toInt());
    return meeting::exec(application, [&] { return run(pause, sessions, folder.value()); });
}
