// Figures of the PocketSphinx backend on flite speech: real-time factor, delays to results, peak
// memory and words invented on low-level noise. Prints figures; asserts nothing.

#include "accuracy/scoring.h"
#include "listening/sphinx/sphinx.h"
#include "support/listening/taskend.h"
#include "support/voice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <thread>

namespace {

using Clock = TaskEnd::Clock;

// Spoken in the delay part one by one and joined into a single recording for the real-time factor,
// where they are also the reference text for the word error rate. They hold 76 words in all, so
// three errors print as 3.9 %.
const QStringList sentences{
    QStringLiteral("Could you have everything ready by Friday?"),
    QStringLiteral("What happens if we need to cancel?"),
    QStringLiteral("Can we pay the deposit in two installments?"),
    QStringLiteral("We would like to move the meeting to Monday, if that works for you."),
    QStringLiteral("The budget is tight this quarter, so we need a cheaper option."),
    QStringLiteral("If we cancel now, do we lose the deposit?"),
    QStringLiteral("We need the first draft by Friday, at the latest."),
    QStringLiteral("The deadline is next Thursday, and it cannot move."),
};

// Brings the reference and the recognized text to one form before they are scored: "Friday?" and
// "friday" both become "friday". Other characters are deleted, not turned into spaces, so a
// hyphenated word would become one word.
QStringList words(const QString& text)
{
    static const QRegularExpression punctuation(QStringLiteral("[^a-z' ]"));
    return text.toLower().remove(punctuation).split(' ', Qt::SkipEmptyParts);
}

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

std::shared_ptr<Request> request(const QVector<qint16>& samples)
{
    auto request = std::make_shared<Request>();
    request->reportsHypotheses = true;
    for (qsizetype at = 0; at < samples.size(); at += 1600)
        request->append(Chunk{samples.mid(at, 1600)});
    return request;
}

// Recognizes a whole recording as fast as the decoder goes, one task after the other as the
// Listener renews them; returns the final texts.
QStringList recognizeAll(Recognizer& recognizer, const QVector<qint16>& samples)
{
    QStringList texts;
    QVector<qint16> rest = samples;
    while (!rest.isEmpty()) {
        auto current = request(rest);
        // All the audio is queued and closed before the task starts, so the decoder never waits
        // for more to arrive.
        current->endAudio();
        TaskEnd outcome;
        auto task = recognizer.recognize(current, outcome.handler());
        outcome.wait();
        task.reset();
        // An utterance without words adds no entry, so the size of the result counts only
        // utterances that gave text.
        if (!outcome.text().isEmpty())
            texts.append(outcome.text());
        // A task may end at a pause with samples still queued, and the next task starts with
        // those. If 48000 went in and 16000 are left, the next round gets the last 16000; with
        // none left the loop ends.
        const auto left = qsizetype(current->queued());
        if (left >= rest.size())
            break; // nothing was taken: the decoder cannot go on
        rest = rest.last(left);
    }
    return texts;
}

// Reads the highest resident size of the whole process so far, which includes the recordings held
// here as well as the decoder; -1 when it cannot be read.
qint64 peakKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression line(QStringLiteral("VmHWM:\\s*(\\d+)"));
    const auto match = line.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);

    Sphinx sphinx;
    const auto recognizer = sphinx.recognizer(QStringLiteral("en-US"));
    QElapsedTimer loading;
    loading.start();
    if (!recognizer || !recognizer->isAvailable()) {
        std::fprintf(stderr, "The US English speech model is not installed.\n");
        return 1;
    }
    std::printf("model load: %.2f s\n", double(loading.elapsed()) / 1000);

    std::vector<QVector<qint16>> spoken;
    for (const QString& sentence : sentences) {
        spoken.push_back(voice::speak(sentence));
        if (spoken.back().isEmpty()) {
            std::fprintf(stderr, "flite could not make speech.\n");
            return 1;
        }
    }

    // Real-time factor: all sentences with a second of silence after each, decoded flat out.
    QVector<qint16> recording = voice::silence(0.5);
    for (const auto& speech : spoken)
        recording += speech + voice::silence(1.0);
    const auto started = Clock::now();
    const QStringList texts = recognizeAll(*recognizer, recording);
    const double elapsed = seconds(Clock::now() - started);
    const double duration = double(recording.size()) / voice::rate;
    std::printf("real-time factor: %.3f (%.2f s of audio in %.2f s)\n", elapsed / duration,
                duration, elapsed);
    for (const QString& text : texts)
        std::printf("  heard: %s\n", qPrintable(text));
    const QStringList said = words(sentences.join(' '));
    const qsizetype errors = scoring::errors(said, words(texts.join(' ')));
    std::printf("word error rate: %.1f %% (%lld of %lld words), %lld utterance(s) for %lld "
                "sentences\n",
                100.0 * double(errors) / double(said.size()), static_cast<long long>(errors),
                static_cast<long long>(said.size()), static_cast<long long>(texts.size()),
                static_cast<long long>(sentences.size()));

    // Delays, with audio arriving in real time in 100 ms chunks as capture delivers it.
    for (std::size_t i = 0; i < spoken.size(); ++i) {
        const QVector<qint16> lead = voice::silence(0.5);
        const QVector<qint16> samples = lead + spoken[i] + voice::silence(1.5);
        auto live = std::make_shared<Request>();
        live->reportsHypotheses = true;
        TaskEnd outcome;
        auto task = recognizer->recognize(live, outcome.handler());
        Clock::time_point speechStart;
        Clock::time_point speechEnd;
        const auto begin = Clock::now();
        for (qsizetype at = 0; at < samples.size(); at += 1600) {
            std::this_thread::sleep_until(begin + std::chrono::milliseconds(at / 16));
            live->append(Chunk{samples.mid(at, 1600)});
            const qsizetype end = at + 1600;
            if (at <= lead.size() && lead.size() < end)
                speechStart = Clock::now();
            if (at <= lead.size() + spoken[i].size() && lead.size() + spoken[i].size() < end)
                speechEnd = Clock::now();
            if (outcome.ended())
                break;
        }
        outcome.wait();
        std::printf("utterance %zu: first word to first partial %.3f s, end of speech to final "
                    "%.3f s (%s)\n",
                    i + 1,
                    outcome.firstPartial() ? seconds(*outcome.firstPartial() - speechStart) : -1.0,
                    seconds(outcome.end() - speechEnd), qPrintable(outcome.text()));
    }

    // Low-level noise, peaks from -60 to -30 dBFS: words the recognizer makes up.
    for (const int amplitude : {30, 100, 300, 1000}) {
        const QStringList invented = recognizeAll(*recognizer, voice::noise(30.0, amplitude));
        int words = 0;
        for (const QString& text : invented)
            words += int(text.split(' ', Qt::SkipEmptyParts).size());
        std::printf("30 s of white noise, peak %d: %d word(s) invented%s%s\n", amplitude, words,
                    invented.isEmpty() ? "" : ": ",
                    qPrintable(invented.join(QStringLiteral(" / "))));
    }

    std::printf("peak memory (VmHWM): %.1f MiB\n", double(peakKilobytes()) / 1024);
    return 0;
}
