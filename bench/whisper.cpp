// The Whisper recognizer's speed and what it hears: load time, decode time per second of audio
// and the real-time factor per model on the cores it is given (pin them with taskset), and with
// --sets the word error rate, the no-speech probability and mean log-probability on recorded
// and synthetic speech and on noise, which the no-speech rule is judged by.
//
//   taskset -c 12,13 build/bench/bench_whisper --model openai/whisper-tiny --model
//   openai/whisper-base taskset -c 12,13 build/bench/bench_whisper --model openai/whisper-tiny
//   --sets
//
// A name is looked up in the Hugging Face cache layout: MURMURLINE_TEST_HUB, HF_HUB_CACHE,
// HF_HOME/hub, ~/.cache/huggingface/hub, then the source tree's .cache/test-hub.

#include "listening/whisper/whisper.h"

#include "accuracy/recordings.h"
#include "accuracy/scoring.h"
#include "listening/whisper/inspection.h"
#include "support/measure.h"
#include "support/voice.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Shared by the timing, the set reports and main, and buffered, so it is flushed after each clip,
// each report and the loading and memory lines; otherwise a long run would show nothing for
// minutes. Failures go to stderr instead, which keeps the results on stdout clear of them.
QTextStream out(stdout);

// A line of /proc/self/status in MB, for example VmRSS (now) or VmHWM (the peak so far).
double statusMegabytes(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key)) + 1)
                       .trimmed()
                       .split(' ')
                       .value(0)
                       .toDouble() /
                   1024;
    return 0;
}

// Returns the folder that holds the model's weights, or an empty string when no cache has it,
// which main turns into an error. An existing directory is taken as it is, without a look inside,
// and before any cache is searched.
QString findModel(const QString& name)
{
    if (QFileInfo(name).isDir())
        return name;
    QStringList hubs;
    for (const char* variable : {"MURMURLINE_TEST_HUB", "HF_HUB_CACHE"})
        if (qEnvironmentVariableIsSet(variable))
            hubs << qEnvironmentVariable(variable);
    if (qEnvironmentVariableIsSet("HF_HOME"))
        hubs << qEnvironmentVariable("HF_HOME") + QStringLiteral("/hub");
    hubs << QDir::homePath() + QStringLiteral("/.cache/huggingface/hub")
         << QStringLiteral(MURMURLINE_SOURCE_DIR "/.cache/test-hub");
    for (const QString& hub : hubs) {
        // The cache names a repository's folder by its type and its name with the slashes doubled
        // into dashes: openai/whisper-tiny becomes models--openai--whisper-tiny. The name is
        // copied first because replace changes the string it is called on.
        const QString snapshots = hub + QStringLiteral("/models--") +
                                  QString(name).replace('/', QLatin1String("--")) +
                                  QStringLiteral("/snapshots");
        // Sorted by time, newest first, so the latest downloaded revision wins. A snapshot without
        // model.safetensors, such as one holding just the configuration, is passed over, and the
        // search goes on to older snapshots and then to the next hub.
        for (const QFileInfo& info :
             QDir(snapshots).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Time))
            if (QFileInfo::exists(info.filePath() + QStringLiteral("/model.safetensors")))
                return info.filePath();
    }
    return {};
}

// Scales 16-bit samples to the range from -1 up to just below 1: -32768 becomes -1.0 and 16384
// becomes 0.5. The encoder probe needs this form, while transcribe is handed the 16-bit samples
// themselves.
std::vector<float> floats(const QVector<qint16>& samples)
{
    std::vector<float> out(std::size_t(samples.size()));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = float(samples[qsizetype(i)]) / 32768.0f;
    return out;
}

// Takes its values by copy, so sorting leaves the caller's list in the order of measurement. An
// even count averages the two middle values: 1, 2, 3, 4 gives 2.5. An empty list gives 0, which
// happens when no clip has a typical length.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Picks a value that was measured, by nearest rank, and does not interpolate. With 20 values and a
// share of 0.95 the rank is 19, so index 18, the second largest. With fewer than 20 values the
// 95th percentile is simply the maximum, as for the 14 short answers.
double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(std::ceil(share * values.size())) - 1)];
}

// Times the encoder alone and whole transcriptions of utterances of typical lengths.
void timing(const WhisperModel& model, int rounds)
{
    const recordings::Set librivox = recordings::librivox();
    QVector<recordings::Utterance> clips = librivox.utterances;
    QVector<qint16> forward;
    {
        QFile file(QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw"));
        if (file.open(QIODevice::ReadOnly)) {
            // The file is headerless 16-bit audio, copied in the machine's own byte order. Halving
            // the size first drops an odd last byte, so the copy cannot run past the end of either
            // buffer.
            const QByteArray bytes = file.readAll();
            forward.resize(bytes.size() / 2);
            std::memcpy(forward.data(), bytes.constData(), std::size_t(forward.size()) * 2);
        }
    }
    // Put in front because the first clip is also the probe that the encoder is timed with. Its
    // reference text is empty, as nothing here scores it.
    clips.prepend({QStringLiteral("goforward"), QString(), forward});
    const std::vector<float> probe = floats(clips.first().samples);

    QElapsedTimer timer;
    whisper::Inspection::encode(model, probe); // warms the caches and OpenBLAS's threads
    std::vector<double> encoder;
    for (int r = 0; r < rounds; ++r) {
        timer.start();
        whisper::Inspection::encode(model, probe);
        encoder.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    out << QStringLiteral("  features and encoder for one 30 s window: %1 ms (median of %2)\n")
               .arg(median(encoder), 0, 'f', 0)
               .arg(rounds);

    double audio = 0, spent = 0, cpu = 0;
    std::vector<double> typical;
    for (const recordings::Utterance& clip : clips) {
        // The length in seconds comes from the sample count, so the clips have to be at the
        // recognizer's own sample rate for the real-time factors to hold.
        const double seconds = double(clip.samples.size()) / voice::rate;
        std::vector<double> runs;
        WhisperResult result;
        // CPU time is read once around all rounds of a clip, in milliseconds to match the wall
        // times. It is the process's time, so the matrix library's threads count too, and it can
        // exceed the wall time.
        const double cpuBefore = measure::usage().cpu * 1e3;
        for (int r = 0; r < rounds; ++r) {
            timer.start();
            // Overwritten each round, so the text and token count printed below are those of the
            // last run, while the time is the median of all of them.
            result = model.transcribe(clip.samples);
            runs.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        // Divided by the rounds, so that the sum stands for one pass over the clips, like the sum
        // of medians it is later divided by. For example, 3 rounds using 3600 ms of CPU add 1200
        // ms; against a median of 800 ms that is 1.5 cores busy.
        cpu += (measure::usage().cpu * 1e3 - cpuBefore) / rounds;
        const double ms = median(runs);
        audio += seconds;
        spent += ms;
        if (seconds >= 2.5 && seconds <= 5.5)
            typical.push_back(ms);
        // For a clip of 4 s decoded in 600 ms this prints 150 ms a second and a real-time factor
        // of 0.150; below 1 is faster than real time. Long names keep their last 30 characters.
        // The heard text is filled in last, so a percent sign followed by a digit in it is not
        // taken for a marker still to be replaced.
        out << QStringLiteral("  %1: %2 s of audio, %3 ms (%4 tokens, %5 ms a second, "
                              "real-time factor %6): %7\n")
                   .arg(clip.name.right(30))
                   .arg(seconds, 0, 'f', 2)
                   .arg(ms, 0, 'f', 0)
                   .arg(result.tokens)
                   .arg(ms / seconds, 0, 'f', 0)
                   .arg(ms / 1000 / seconds, 0, 'f', 3)
                   .arg(result.text);
        out.flush();
    }
    // Ratios of the totals, not averages of the ratios per clip, so a long clip weighs more than a
    // short one.
    out << QStringLiteral("  all: %1 s of audio in %2 ms: %3 ms a second, real-time factor %4; "
                          "CPU %5 ms a second of audio (%6 cores busy while decoding)\n")
               .arg(audio, 0, 'f', 1)
               .arg(spent, 0, 'f', 0)
               .arg(spent / audio, 0, 'f', 0)
               .arg(spent / 1000 / audio, 0, 'f', 3)
               .arg(cpu / audio, 0, 'f', 0)
               .arg(cpu / spent, 0, 'f', 2);
    out << QStringLiteral("  utterances of 2.5 to 5.5 s: final text %1 ms after the audio is "
                          "handed over (median of %2 utterances)\n")
               .arg(median(typical), 0, 'f', 0)
               .arg(typical.size());
}

// Collects the results of one set or one kind of noise. Both lists get one entry for each
// transcription, dropped or not, so the length of either is the utterance count. For noise, words
// and errors stay 0, as there is no reference text.
struct Tally {
    qsizetype words = 0;
    qsizetype errors = 0;
    int dropped = 0;
    std::vector<double> noSpeech, logProbability;
};

void report(const QString& name, const Tally& tally, bool speech)
{
    out << QStringLiteral("  %1: %2 utterances").arg(name, -14).arg(tally.noSpeech.size());
    // Errors and words are pooled over the set before dividing: 3 errors in 60 reference words
    // print 5.0 %. The lower bound of 1 keeps a set without reference words from dividing by zero.
    if (speech)
        out << QStringLiteral(", WER %1 %")
                   .arg(100.0 * double(tally.errors) / double(std::max<qsizetype>(1, tally.words)),
                        0, 'f', 1);
    out << QStringLiteral(", dropped %1; no-speech probability median %2, p95 %3, max %4; "
                          "mean log-probability median %5, min %6\n")
               .arg(tally.dropped)
               .arg(median(tally.noSpeech), 0, 'f', 3)
               .arg(percentile(tally.noSpeech, 0.95), 0, 'f', 3)
               .arg(*std::max_element(tally.noSpeech.begin(), tally.noSpeech.end()), 0, 'f', 3)
               .arg(median(tally.logProbability), 0, 'f', 2)
               .arg(*std::min_element(tally.logProbability.begin(), tally.logProbability.end()), 0,
                    'f', 2);
    out.flush();
}

// Runs every utterance through the model once, as the answers matter here and not the time. Speech
// comes first, scored against its reference, then noise, where a dropped result is the wanted one.
void sets(const WhisperModel& model, const QString& cache, bool verbose)
{
    const QString sentences = QStringLiteral(MURMURLINE_BENCH_DATA "/calls.txt");
    const QVector<recordings::Set> speech = {
        recordings::asterisk(true, 1, cache), recordings::asterisk(false, 4, cache),
        recordings::librivox(), recordings::calls(QStringLiteral("flite"), sentences, cache),
        recordings::calls(QStringLiteral("kal"), sentences, cache)};
    // Single words give the recognizer the least to go on, so they show whether the no-speech rule
    // drops real speech. Seven words in two voices make 14 utterances, each with its own text as
    // the reference.
    recordings::Set answers{QStringLiteral("short answers"), {}};
    for (const char* word : {"Yes.", "No.", "Okay.", "Sure.", "Right.", "Maybe.", "Thanks."}) {
        const QString text = QLatin1String(word);
        answers.utterances.append({text + QStringLiteral(" (flite)"), text, voice::speak(text)});
        answers.utterances.append({text + QStringLiteral(" (kal)"), text,
                                   voice::festival(text, QStringLiteral("(voice_kal_diphone)"))});
    }
    for (const recordings::Set& set : speech + QVector<recordings::Set>{answers}) {
        Tally tally;
        for (const recordings::Utterance& utterance : set.utterances) {
            const WhisperResult result = model.transcribe(utterance.samples);
            const QStringList said = scoring::words(utterance.text);
            tally.words += said.size();
            // Both sides go through the same splitting into words, so the two lists are
            // comparable. A dropped utterance is scored too, with whatever text its result
            // carries.
            tally.errors += scoring::errors(said, scoring::words(result.text));
            tally.dropped += result.dropped;
            tally.noSpeech.push_back(result.noSpeechProbability);
            tally.logProbability.push_back(result.meanLogProbability);
            // Dropped speech is a mistake of the no-speech rule, so it is listed even without
            // --verbose, with the two figures that explain the decision.
            if (verbose || result.dropped)
                out << QStringLiteral("    %1 (no speech %2, %3): %4\n")
                           .arg(utterance.name)
                           .arg(result.noSpeechProbability, 0, 'f', 3)
                           .arg(result.meanLogProbability, 0, 'f', 2)
                           .arg(result.dropped ? QStringLiteral("[dropped]") : result.text);
        }
        report(set.name, tally, true);
    }

    // Ten seconds of each, as voice-activity detection might pass on a burst of it.
    const QVector<std::pair<QString, QVector<qint16>>> noises = {
        {QStringLiteral("silence"), voice::silence(10)},
        {QStringLiteral("white -40 dBFS"), voice::noise(10, 330)},
        {QStringLiteral("white -20 dBFS"), voice::noise(10, 3300, 7)},
        {QStringLiteral("white -10 dBFS"), voice::noise(10, 10000, 9)},
        {QStringLiteral("pink -40 dBFS"), voice::pink(10, 330, 3)},
        {QStringLiteral("pink -20 dBFS"), voice::pink(10, 3300, 5)},
        {QStringLiteral("hum 50 Hz -30 dBFS"), voice::hum(10, 1000)},
        {QStringLiteral("hum 60 Hz -10 dBFS"), voice::hum(10, 10000, 60)},
        {QStringLiteral("tone 440 Hz"), voice::tone(440, 10)},
    };
    for (const auto& [name, samples] : noises) {
        Tally tally;
        // Each noise is cut to its first 1, 3 and 10 seconds, so a report on noise rests on three
        // results. No length here may exceed the 10 seconds generated above, because first()
        // requires that many samples to be there.
        for (int seconds : {1, 3, 10}) {
            const WhisperResult result = model.transcribe(samples.first(seconds * voice::rate));
            tally.dropped += result.dropped;
            tally.noSpeech.push_back(result.noSpeechProbability);
            tally.logProbability.push_back(result.meanLogProbability);
            out << QStringLiteral("    %1 s (no speech %2, %3): %4\n")
                       .arg(seconds)
                       .arg(result.noSpeechProbability, 0, 'f', 3)
                       .arg(result.meanLogProbability, 0, 'f', 2)
                       .arg(result.dropped ? QStringLiteral("[dropped]") : result.text);
        }
        report(name, tally, false);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Times the Whisper recognizer."));
    parser.addHelpOption();
    const QCommandLineOption modelOption(QStringLiteral("model"),
                                         QStringLiteral("A model name or folder; repeatable."),
                                         QStringLiteral("NAME"));
    const QCommandLineOption threadsOption(QStringLiteral("threads"),
                                           QStringLiteral("Matrix threads (default 2)."),
                                           QStringLiteral("N"), QStringLiteral("2"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"),
                                          QStringLiteral("Runs of each clip (default 3)."),
                                          QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption setsOption(
        QStringLiteral("sets"), QStringLiteral("Also score recorded, synthetic and noise sets."));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"),
                                           QStringLiteral("Print every utterance of the sets."));
    const QCommandLineOption cacheOption(
        QStringLiteral("cache"), QStringLiteral("Folder for decoded and synthesised speech."),
        QStringLiteral("DIR"),
        QCoreApplication::applicationDirPath() + QStringLiteral("/accuracy-cache"));
    parser.addOptions(
        {modelOption, threadsOption, roundsOption, setsOption, verboseOption, cacheOption});
    // Prints the help or an error about an unknown option and ends the process itself, so the code
    // below sees valid option names, though not checked values.
    parser.process(app);

    QStringList models = parser.values(modelOption);
    if (models.isEmpty())
        models = {QStringLiteral("openai/whisper-tiny"), QStringLiteral("openai/whisper-base")};
    // The returned count is what gets printed, so the output shows the setting in effect and not
    // merely the one asked for.
    const int threads = WhisperModel::setThreads(parser.value(threadsOption).toInt());
    // Text that is not a number parses as 0, which this raises to 1. The timing relies on at least
    // one round, since it divides by the count and takes medians of the runs.
    const int rounds = std::max(1, parser.value(roundsOption).toInt());
    out << QStringLiteral("threads: %1, OpenBLAS kernels: %2\n")
               .arg(threads)
               .arg(WhisperModel::kernels());

    for (const QString& name : models) {
        const QString folder = findModel(name);
        // A model that is not found or does not load ends the whole run with status 1. Results of
        // the models before it have been printed by then.
        if (folder.isEmpty()) {
            std::fprintf(stderr, "bench_whisper: %s is not in any Hugging Face cache\n",
                         qPrintable(name));
            return 1;
        }
        QElapsedTimer timer;
        timer.start();
        // The timer starts after the folder lookup, so the load time leaves out the search through
        // the caches.
        auto loaded = WhisperModel::load(folder);
        const double loadMs = double(timer.nsecsElapsed()) / 1e6;
        if (!loaded) {
            std::fprintf(stderr, "bench_whisper: %s\n", qPrintable(loaded.failure().description));
            return 1;
        }
        // The handles to the model live in the loop's body and are released before the next model
        // loads, so two models are not held here at once. The peak figure does not fall with them.
        const std::shared_ptr<const WhisperModel> model = loaded.value();
        out << QStringLiteral("%1: loaded in %2 ms from %3\n")
                   .arg(model->name())
                   .arg(loadMs, 0, 'f', 0)
                   .arg(folder);
        out.flush();
        // Both are read before any decoding, so that the line below can show what the decoder's
        // working memory adds to the loaded weights.
        const double loadedRss = statusMegabytes("VmRSS");
        const double loadedPeak = statusMegabytes("VmHWM");
        timing(*model, rounds);
        out << QStringLiteral("  memory: %1 MB resident after loading (peak %2 MB), %3 MB after "
                              "decoding, peak %4 MB (peaks are the process's, earlier models "
                              "included)\n")
                   .arg(loadedRss, 0, 'f', 0)
                   .arg(loadedPeak, 0, 'f', 0)
                   .arg(statusMegabytes("VmRSS"), 0, 'f', 0)
                   .arg(statusMegabytes("VmHWM"), 0, 'f', 0);
        out.flush();
        // Comes after the memory line, so what the sets use is not counted as this model's
        // decoding. It does remain in the process's peak when another model follows.
        if (parser.isSet(setsOption))
            sets(*model, parser.value(cacheOption), parser.isSet(verboseOption));
    }
    return 0;
}
