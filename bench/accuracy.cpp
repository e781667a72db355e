// Recognition accuracy on recorded and synthetic speech under noise, levels and narrowband audio:
// word error rate, whether the recognised sentence picks the same practice-guide cards as what
// was said, and the first utterance of a session apart from the rest. Prints figures; asserts
// nothing.
//
// Each session is fed to a recognizer as the Listener feeds it: one task after the other, each
// ending with its utterance, the next one starting with the audio the previous one left (what
// arrives in the Listener's 0.25 s between tasks waits for the next). Audio is fed as fast as the
// decoder takes it. Every session has a freshly loaded decoder of its own, under an acoustic model
// folder of its own (a link to the model's), so it starts as the first call after the program
// started does, from the model's own cepstral mean and noise estimate: the figures do not depend
// on the order the threads take the sessions in, nor on their number.

#include "accuracy/conditions.h"
#include "accuracy/recordings.h"
#include "accuracy/scoring.h"
#include "coaching/guide.h"
#include "listening/finals.h"
#include "listening/hub/cache.h"
#include "listening/listener.h"
#include "listening/sphinx/sphinx.h"
#include "listening/whisperloader.h"
#include "support/listening/taskend.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <sys/resource.h>
#include <thread>

namespace {

constexpr int rate = 16000;
constexpr qsizetype chunk = 1600;               // 100 ms, as capture hands audio on
constexpr qsizetype longestRequest = 50 * rate; // below Request::capacity

struct Final {
    QString text;
    qsizetype end = 0;    // session sample at which the task ended
    bool changed = false; // differs from the last partial, which restarts the wait for cards
};

// The final texts of one session, task after task.
QVector<Final> listen(Recognizer& recognizer, const QVector<qint16>& audio, bool* failed)
{
    QVector<Final> finals;
    qsizetype at = 0;
    while (at < audio.size()) {
        auto request = std::make_shared<Request>();
        request->reportsHypotheses = true;
        request->contextualStrings = Listener::contextualStrings;
        const QVector<qint16> piece = audio.mid(at, longestRequest);
        for (qsizetype from = 0; from < piece.size(); from += chunk)
            request->append(Chunk{piece.mid(from, chunk)});
        request->endAudio();
        TaskEnd outcome;
        auto task = recognizer.recognize(request, outcome.handler());
        outcome.wait();
        task.reset();
        const auto taken = piece.size() - qsizetype(request->queued());
        if (outcome.error() && *outcome.error() != SpeechError::noSpeech) {
            std::fprintf(stderr, "decoder failed (%d)\n", int(*outcome.error()));
            *failed = true;
            break;
        }
        if (!outcome.text().isEmpty())
            finals.append({outcome.text(), at + taken, outcome.text() != outcome.lastPartial()});
        if (taken <= 0)
            break;
        at += taken;
    }
    return finals;
}

struct Tally {
    qsizetype words = 0;
    qsizetype errors = 0;
    int sentences = 0;
    int sameGuide = 0;
    double rate() const { return words ? 100.0 * double(errors) / double(words) : 0; }
    void add(const Tally& other)
    {
        words += other.words;
        errors += other.errors;
        sentences += other.sentences;
        sameGuide += other.sameGuide;
    }
};

struct Score {
    Tally first;
    Tally rest;
    // The whole session's words against all its finals, so that a sentence heard in the same
    // task as its neighbour is not counted against both.
    Tally joined;
    double audioSeconds = 0;
    int finals = 0;
    int changed = 0;
    double changedShare() const { return finals ? 100.0 * changed / finals : 0; }
};

struct Options {
    int sessionLength = 6;
    double leadSeconds = 1.0;
    double gapSeconds = 1.5;
    bool show = false;
};

// Plays `utterances` as one session and scores each utterance.
Score session(Recognizer& recognizer, const QVector<const recordings::Utterance*>& utterances,
              const conditions::Condition& condition, quint32 seed, const Options& options,
              QStringList* shown, bool* failed)
{
    QVector<qint16> audio(qsizetype(options.leadSeconds * rate), 0);
    QVector<qsizetype> starts;
    QRandomGenerator pauses(seed);
    for (qsizetype i = 0; i < utterances.size(); ++i) {
        starts.append(audio.size());
        audio += conditions::speech(condition, utterances[i]->samples);
        const double pause = i + 1 < utterances.size()
                                 ? conditions::pause(condition, pauses, options.gapSeconds)
                                 : options.gapSeconds;
        audio += QVector<qint16>(qsizetype(pause * rate), 0);
    }
    conditions::addNoise(condition, audio, seed);
    Score score;
    if (!conditions::transmit(condition, audio)) {
        std::fprintf(stderr, "ffmpeg could not pass the session through Opus\n");
        *failed = true;
        return score;
    }

    score.audioSeconds = double(audio.size()) / rate;
    const QVector<Final> finals = listen(recognizer, audio, failed);
    score.finals = int(finals.size());
    score.changed = int(std::count_if(finals.begin(), finals.end(),
                                      [](const Final& final) { return final.changed; }));
    // A final belongs to the last utterance that had begun when its task ended.
    QVector<QStringList> heard(utterances.size());
    for (const Final& final : finals) {
        qsizetype index = 0;
        while (index + 1 < starts.size() && starts[index + 1] < final.end)
            ++index;
        heard[index].append(final.text);
    }
    QStringList allSaid;
    QStringList allHeard;
    for (const Final& final : finals)
        allHeard += scoring::words(final.text);
    for (qsizetype i = 0; i < utterances.size(); ++i) {
        const QString said = utterances[i]->text;
        allSaid += scoring::words(said);
        const QString recognised = heard[i].join(' ');
        const QStringList reference = scoring::words(said);
        Tally tally;
        tally.words = reference.size();
        tally.errors = scoring::errors(reference, scoring::words(recognised));
        tally.sentences = 1;
        // Spelled out on both sides, so that "$2,000" and "two thousand dollars" compare.
        tally.sameGuide = cues(reference.join(' ')) == cues(scoring::words(recognised).join(' '));
        (i == 0 ? score.first : score.rest).add(tally);
        if (shown)
            shown->append(QStringLiteral("  %1 %2\n    said:  %3\n    heard: %4")
                              .arg(tally.errors ? QStringLiteral("x") : QStringLiteral(" "),
                                   utterances[i]->name, said, recognised));
    }
    score.joined.words = allSaid.size();
    score.joined.errors = scoring::errors(allSaid, allHeard);
    return score;
}

// The program's own model (the listening vocabulary, the client-call model) and a folder for the
// links to its acoustic model; with `finals`, each final is heard again by its Whisper model.
struct Decoding {
    SphinxModel model;
    QString links;
    int threads = 2;
    Finals* finals = nullptr;
};

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// CPU spent loading decoders, which the decoding figure leaves out.
std::atomic<double> loading{0};

// A recognizer with a decoder of its own that has heard nothing yet.
std::unique_ptr<SphinxRecognizer> fresh(const Decoding& decoding)
{
    const double before = threadSeconds();
    const auto counted = qScopeGuard([before] { loading.fetch_add(threadSeconds() - before); });
    static std::atomic<int> made{0};
    SphinxModel model = decoding.model;
    model.acoustic = QStringLiteral("%1/en-us-%2").arg(decoding.links).arg(made++);
    if (!QFile::link(decoding.model.acoustic, model.acoustic))
        return nullptr;
    auto recognizer = std::make_unique<SphinxRecognizer>(QStringLiteral("en-US"), model);
    if (!recognizer->isAvailable())
        return nullptr;
    return recognizer;
}

// All sessions of one set under one condition, on `threads` threads.
Score measure(const Decoding& decoding, const recordings::Set& set,
              const conditions::Condition& condition, const Options& options, bool* failed)
{
    QVector<QVector<const recordings::Utterance*>> sessions;
    for (qsizetype i = 0; i < set.utterances.size(); ++i) {
        if (i % options.sessionLength == 0)
            sessions.append(QVector<const recordings::Utterance*>());
        sessions.last().append(&set.utterances[i]);
    }
    std::mutex mutex;
    Score total;
    QStringList shown;
    std::vector<QStringList> texts(size_t(sessions.size()));
    std::atomic<qsizetype> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < decoding.threads; ++t) {
        workers.emplace_back([&] {
            for (qsizetype i = next++; i < sessions.size(); i = next++) {
                QStringList lines;
                bool broke = false;
                Score score;
                if (std::shared_ptr<Recognizer> recognizer = fresh(decoding)) {
                    if (decoding.finals)
                        recognizer =
                            std::make_shared<FinalsRecognizer>(recognizer, *decoding.finals);
                    score = session(*recognizer, sessions[i], condition, quint32(i + 1), options,
                                    options.show ? &lines : nullptr, &broke);
                } else {
                    std::fprintf(stderr, "the speech model could not be loaded\n");
                    broke = true;
                }
                std::lock_guard lock(mutex);
                *failed = *failed || broke;
                total.first.add(score.first);
                total.rest.add(score.rest);
                total.joined.add(score.joined);
                total.audioSeconds += score.audioSeconds;
                total.finals += score.finals;
                total.changed += score.changed;
                texts[size_t(i)] = lines;
            }
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    if (options.show) {
        for (const QStringList& lines : texts) {
            for (const QString& line : lines)
                std::printf("%s\n", qPrintable(line));
        }
    }
    return total;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Recognition accuracy of the speech backend."));
    parser.addHelpOption();
    const QStringList allSets{QStringLiteral("asterisk-tune"), QStringLiteral("asterisk-held"),
                              QStringLiteral("librivox"),      QStringLiteral("calls-flite"),
                              QStringLiteral("calls-kal"),     QStringLiteral("calls-slt")};
    QStringList allConditions;
    for (const conditions::Condition& condition : conditions::all())
        allConditions.append(condition.name);
    const QCommandLineOption setsOption(
        QStringLiteral("sets"), QStringLiteral("Comma-separated sets: ") + allSets.join(','),
        QStringLiteral("list"), allSets.join(','));
    const QCommandLineOption conditionsOption(QStringLiteral("conditions"),
                                              QStringLiteral("Comma-separated conditions: ") +
                                                  allConditions.join(','),
                                              QStringLiteral("list"), allConditions.join(','));
    const QCommandLineOption strideOption(
        QStringLiteral("held-stride"),
        QStringLiteral("Keep every n-th held-out prompt (1: all of them)."), QStringLiteral("n"),
        QStringLiteral("4"));
    const QCommandLineOption sessionOption(QStringLiteral("session"),
                                           QStringLiteral("Utterances per session."),
                                           QStringLiteral("n"), QStringLiteral("6"));
    const QCommandLineOption threadsOption(QStringLiteral("threads"),
                                           QStringLiteral("Sessions decoded at once."),
                                           QStringLiteral("n"), QStringLiteral("2"));
    const QCommandLineOption cacheOption(
        QStringLiteral("cache"), QStringLiteral("Folder for decoded and synthesised speech."),
        QStringLiteral("folder"),
        QCoreApplication::applicationDirPath() + QStringLiteral("/accuracy-cache"));
    const QCommandLineOption dictionaryOption(
        QStringLiteral("dictionary"),
        QStringLiteral("Pronunciation dictionary instead of the listening vocabulary."),
        QStringLiteral("file"));
    const QCommandLineOption showOption(QStringLiteral("show"),
                                        QStringLiteral("Print every sentence and what was heard."));
    const QCommandLineOption recognizerOption(
        QStringLiteral("recognizer"),
        QStringLiteral("sphinx, or whisper: each final heard again by the Whisper model."),
        QStringLiteral("name"), QStringLiteral("sphinx"));
    const QCommandLineOption speechModelOption(
        QStringLiteral("speech-model"),
        QStringLiteral("The Whisper model: a name in the Hugging Face cache, or a folder."),
        QStringLiteral("name"), QStringLiteral("openai/whisper-tiny"));
    parser.addOptions({setsOption, conditionsOption, strideOption, sessionOption, threadsOption,
                       cacheOption, dictionaryOption, showOption, recognizerOption,
                       speechModelOption});
    parser.process(application);

    Options options;
    options.sessionLength = std::max(1, parser.value(sessionOption).toInt());
    options.show = parser.isSet(showOption);
    const int threads = std::max(1, parser.value(threadsOption).toInt());
    const int stride = std::max(1, parser.value(strideOption).toInt());
    const QString cache = parser.value(cacheOption);
    const QString sentences = QStringLiteral(MURMURLINE_BENCH_DATA "/calls.txt");

    QVector<conditions::Condition> chosen;
    for (const QString& name : parser.value(conditionsOption).split(',', Qt::SkipEmptyParts)) {
        const auto& list = conditions::all();
        const auto found = std::find_if(list.begin(), list.end(),
                                        [&name](const auto& c) { return c.name == name; });
        if (found == list.end()) {
            std::fprintf(stderr, "unknown condition %s\n", qPrintable(name));
            return 2;
        }
        chosen.append(*found);
    }

    const std::optional<SphinxModel> model = Sphinx().model(QStringLiteral("en-US"));
    QTemporaryDir links;
    if (!model || !links.isValid()) {
        std::fprintf(stderr, "The US English speech model is not installed.\n");
        return 1;
    }
    Decoding decoding{*model, links.path(), threads};
    if (parser.isSet(dictionaryOption))
        decoding.model.dictionary = parser.value(dictionaryOption);

    std::unique_ptr<Finals> finals;
    const QString recognizer = parser.value(recognizerOption);
    if (recognizer == QLatin1String("whisper")) {
        const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const Outcome<hub::Located> located =
            hub::locate(parser.value(speechModelOption), hub::cacheRoot(environment), environment);
        if (!located) {
            std::fprintf(stderr, "%s\n", qPrintable(located.failure().description));
            return 1;
        }
        const QString folder = located.value().folder;
        finals = std::make_unique<Finals>(whisperLoader());
        finals->choose(folder);
        finals->setSettle({}); // nothing is coached here
        decoding.finals = finals.get();
        std::printf("whisper: %s\n", qPrintable(folder));
    } else if (recognizer != QLatin1String("sphinx")) {
        std::fprintf(stderr, "unknown recognizer %s\n", qPrintable(recognizer));
        return 2;
    }

    // changed%: finals that differ from the task's last partial result, each of which makes the
    // session wait another 0.85 s before it shows cards.
    // joined%: the session's words against all its finals, which does not count a sentence heard
    // in the same task as its neighbour against both.
    std::printf("%-14s %-12s %5s %6s %7s %7s %7s %7s %6s %8s\n", "set", "condition", "utts",
                "words", "WER%", "joined%", "first%", "rest%", "guide%", "changed%");
    const double cpuBefore = cpuSeconds();
    double audioSeconds = 0;
    QElapsedTimer wall;
    wall.start();
    for (const QString& name : parser.value(setsOption).split(',', Qt::SkipEmptyParts)) {
        recordings::Set set;
        if (name == QLatin1String("asterisk-tune"))
            set = recordings::asterisk(true, 1, cache);
        else if (name == QLatin1String("asterisk-held"))
            set = recordings::asterisk(false, stride, cache);
        else if (name == QLatin1String("librivox"))
            set = recordings::librivox();
        else if (name.startsWith(QLatin1String("calls-")))
            set = recordings::calls(name.mid(6), sentences, cache);
        if (set.utterances.isEmpty()) {
            std::fprintf(stderr, "set %s: no recordings (is its package installed?)\n",
                         qPrintable(name));
            continue;
        }
        for (const conditions::Condition& condition : chosen) {
            bool failed = false;
            const Score score = measure(decoding, set, condition, options, &failed);
            if (failed)
                return 1;
            Tally all = score.first;
            all.add(score.rest);
            audioSeconds += score.audioSeconds;
            std::printf("%-14s %-12s %5d %6lld %7.1f %7.1f %7.1f %7.1f %6.1f %8.1f\n",
                        qPrintable(set.name), qPrintable(condition.name), all.sentences,
                        static_cast<long long>(all.words), all.rate(), score.joined.rate(),
                        score.first.rate(), score.rest.rate(),
                        100.0 * all.sameGuide / std::max(1, all.sentences), score.changedShare());
            std::fflush(stdout);
        }
    }
    const double cpu = cpuSeconds() - cpuBefore - loading;
    std::printf("decoding: %.0f s of audio, %.0f s of CPU (%.1f %% of a core in real time), "
                "%.0f s wall; %.0f s of CPU more loading a decoder for each session\n",
                audioSeconds, cpu, 100.0 * cpu / std::max(1.0, audioSeconds),
                double(wall.elapsed()) / 1000, loading.load());
    if (finals) {
        const Finals::Totals totals = finals->totals();
        std::printf("whisper: %d utterances, %.0f s of their audio in %.0f s: %.3f s per second "
                    "of audio; %d dropped as no speech, %d failed\n",
                    totals.heard, totals.audioSeconds, totals.seconds,
                    totals.seconds / std::max(1.0, totals.audioSeconds), totals.dropped,
                    totals.failed);
    }
    return 0;
}
