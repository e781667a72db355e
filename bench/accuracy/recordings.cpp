/*
 * Builds sets of utterances, each a transcript with its samples, from installed sound packages or
 * by speech synthesis. Each builder walks a text listing, skips the lines it cannot use, obtains
 * the audio and appends the utterance only if there are samples. A missing tool or package
 * therefore gives a smaller or empty set instead of an error, and the benchmark reports an empty
 * one. Decoded prompts and synthesised sentences pass through a cache on disk; the LibriVox wave
 * files are read directly.
 */
#include "recordings.h"

#include "support/voice.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstring>
#include <functional>

namespace recordings {

namespace {

const QString asteriskSounds = QStringLiteral("/usr/share/asterisk/sounds/en_US_f_Allison");
const QString asteriskTexts =
    QStringLiteral("/usr/share/doc/asterisk-core-sounds-en/core-sounds-en.txt.gz");
const QString librivoxFolder = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox");

// Runs a program to its end, for at most 120 s. Failure to start, a timeout, a crash and a
// non-zero exit code all give false, and `output` is filled only on success.
bool run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

// Takes the bytes as 16-bit samples in the machine's own byte order. An odd last byte is dropped:
// 5 bytes give 2 samples.
QVector<qint16> fromRaw(const QByteArray& bytes)
{
    QVector<qint16> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.constData(), size_t(samples.size()) * 2);
    return samples;
}

// Hashing the key gives a short, valid file name whatever the sentence contains, and an edited
// sentence gets a new file. `kind` keeps voices apart, since they speak the same sentences. The
// folder is created here because opening a file for writing would not create it.
QString cached(const QString& cache, const QString& kind, const QString& key)
{
    const QByteArray hash =
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    QDir().mkpath(cache + '/' + kind);
    return cache + '/' + kind + '/' + QString::fromLatin1(hash) + QStringLiteral(".raw");
}

// Samples kept from an earlier run, or made now and kept.
QVector<qint16> remembered(const QString& path, const std::function<QVector<qint16>()>& make)
{
    // An existing file is used as it is. Its name depends on the prompt or sentence and the voice,
    // not on the tool that made the audio, so the cache has to be deleted after a change to the
    // decoder or a synthesiser.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        return fromRaw(file.readAll());
    // An empty result means that decoding or synthesis failed. It is not stored, so the next run
    // tries again. If the file cannot be written, the samples are still returned and only the time
    // saved is lost.
    QVector<qint16> samples = make();
    if (!samples.isEmpty() && file.open(QIODevice::WriteOnly))
        file.write(reinterpret_cast<const char*>(samples.constData()), samples.size() * 2);
    return samples;
}

// The input format is named before -i because raw G.722 has no header to recognise it by. The
// output options ask for bare 16-bit mono samples at 16 kHz on standard output, the layout
// fromRaw() reads.
QVector<qint16> decodeG722(const QString& path)
{
    QByteArray raw;
    if (!run(QStringLiteral("ffmpeg"),
             {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
              QStringLiteral("g722"), QStringLiteral("-i"), path, QStringLiteral("-f"),
              QStringLiteral("s16le"), QStringLiteral("-ac"), QStringLiteral("1"),
              QStringLiteral("-ar"), QStringLiteral("16000"), QStringLiteral("-")},
             &raw))
        return {};
    return fromRaw(raw);
}

// Any name other than "kal" gets the slt voice, so a further festival voice needs a case of its
// own here.
QVector<qint16> festival(const QString& text, const QString& voiceName)
{
    return voice::festival(text, voiceName == QLatin1String("kal")
                                     ? QStringLiteral("(voice_kal_diphone)")
                                     : QStringLiteral("(voice_cmu_us_slt_arctic_hts)"));
}

} // namespace

Set asterisk(bool tuning, int stride, const QString& cache)
{
    Set set{tuning ? QStringLiteral("asterisk-tune") : QStringLiteral("asterisk-held"), {}};
    QByteArray listing;
    if (!run(QStringLiteral("gzip"), {QStringLiteral("-dc"), asteriskTexts}, &listing))
        return set;
    // Splits "vm-goodbye: Goodbye!" into the prompt's name and its text. Lines that start with a
    // semicolon do not match and are skipped.
    static const QRegularExpression entry(QStringLiteral("^([^;:\\s][^:\\s]*):\\s*(.*)$"));
    // Text in square, angle or round brackets is treated as unspoken; left in, it would count as
    // words the recognizer missed.
    static const QRegularExpression aside(QStringLiteral("\\[[^\\]]*\\]|<[^>]*>|\\([^)]*\\)"));
    int held = 0;
    for (const QString& line : QString::fromUtf8(listing).split('\n')) {
        const QRegularExpressionMatch match = entry.match(line.trimmed());
        if (!match.hasMatch())
            continue;
        const QString name = match.captured(1);
        const bool tunes =
            name.startsWith(QLatin1String("vm-")) || name.startsWith(QLatin1String("confbridge-"));
        if (tunes != tuning)
            continue;
        QString text = match.captured(2);
        text.remove(aside);
        if (!text.contains(QRegularExpression(QStringLiteral("[A-Za-z0-9]"))))
            continue; // tones and beeps
        const QString path = asteriskSounds + '/' + name + QStringLiteral(".g722");
        if (!QFileInfo::exists(path))
            continue;
        // Only prompts that passed the checks above are counted, so a stride of 4 keeps usable
        // prompts 0, 4, 8 and so on. The stride must be at least 1, which the benchmark's main()
        // ensures.
        if (!tuning && held++ % stride != 0)
            continue;
        QVector<qint16> samples = remembered(cached(cache, QStringLiteral("asterisk"), name),
                                             [&path] { return decodeG722(path); });
        if (!samples.isEmpty())
            set.utterances.append({name, text.trimmed(), std::move(samples)});
    }
    return set;
}

Set librivox()
{
    Set set{QStringLiteral("librivox"), {}};
    QFile file(librivoxFolder + QStringLiteral("/transcription"));
    if (!file.open(QIODevice::ReadOnly))
        return set;
    // A line such as "<s> hello there </s> (file-1)" gives the transcript "hello there" and the
    // name of its wave file, file-1.
    static const QRegularExpression line(QStringLiteral("^<s>(.*)</s>\\s*\\(([^)]+)\\)"));
    for (const QString& text : QString::fromUtf8(file.readAll()).split('\n')) {
        const QRegularExpressionMatch match = line.match(text.trimmed());
        if (!match.hasMatch())
            continue;
        QVector<qint16> samples =
            voice::readWave(librivoxFolder + '/' + match.captured(2) + QStringLiteral(".wav"));
        if (!samples.isEmpty())
            set.utterances.append({match.captured(2), match.captured(1).trimmed(), samples});
    }
    return set;
}

Set calls(const QString& voiceName, const QString& sentences, const QString& cache)
{
    Set set{QStringLiteral("calls-") + voiceName, {}};
    QFile file(sentences);
    if (!file.open(QIODevice::ReadOnly))
        return set;
    int number = 0;
    for (const QString& raw : QString::fromUtf8(file.readAll()).split('\n')) {
        const QString text = raw.trimmed();
        if (text.isEmpty() || text.startsWith('#'))
            continue;
        // Counts sentences, not lines, and does so before synthesis: a sentence that fails leaves
        // a gap in the numbers, and the names of the others stay the same.
        ++number;
        const QString path = cached(cache, voiceName, text);
        // flite has its own synthesis call; other voice names go to festival.
        QVector<qint16> samples = remembered(path, [&] {
            return voiceName == QLatin1String("flite") ? voice::speak(text, QStringLiteral("rms"))
                                                       : festival(text, voiceName);
        });
        if (!samples.isEmpty())
            set.utterances.append({QString::number(number), text, std::move(samples)});
    }
    return set;
}

} // namespace recordings
