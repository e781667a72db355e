/*
 * Runs a Whisper model over recorded, synthesized and generated audio and checks what it hears,
 * that noise yields no text, and that it can be stopped and shared. initTestCase() loads the model
 * once, and the tests then call transcribe() on that one constant object. Speech comes from
 * installed recordings, from prompts decoded by ffmpeg and from the voice helpers. words() breaks
 * transcripts into plain words, so that most comparisons do not hang on case or punctuation.
 */
#include "listening/whisper/whisper.h"
#include "support/voice.h"
#include "whisperhub.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

// Makes a test's audio; empty, with the reason in the string, when a tool fails.
using Audio = std::function<QVector<qint16>(QString*)>;
// Lets QtTest store the function in a data column. Since a row holds the function and not its
// samples, the audio is made only when that row runs.
Q_DECLARE_METATYPE(Audio)

namespace {

const QString recordings = QStringLiteral("/usr/share/pocketsphinx/test/data");
const QString prompts = QStringLiteral("/usr/share/asterisk/sounds/en_US_f_Allison");

// Reads headerless 16-bit samples in the host's byte order. A file that cannot be opened gives an
// empty vector.
QVector<qint16> raw(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // Halving rounds down and only whole samples are copied, so an odd last byte is left out: 7
    // bytes give 3 samples.
    QVector<qint16> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.constData(), std::size_t(samples.size()) * 2);
    return samples;
}

// One of the Asterisk prompts, recorded by a professional speaker and stored as G.722.
QVector<qint16> prompt(const QString& name, QString* why)
{
    QProcess ffmpeg;
    // The input format is named before -i because raw G.722 has no header to detect it by. The
    // output is headerless mono 16-bit little-endian audio at 16000 Hz, written to standard
    // output, so it can be copied straight into samples.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                  QStringLiteral("g722"), QStringLiteral("-i"),
                  prompts + '/' + name + QStringLiteral(".g722"), QStringLiteral("-f"),
                  QStringLiteral("s16le"), QStringLiteral("-ac"), QStringLiteral("1"),
                  QStringLiteral("-ar"), QStringLiteral("16000"), QStringLiteral("-")});
    // waitForFinished() is also false when ffmpeg cannot be started or runs longer than 60 s. The
    // caller gets an empty vector and the reason in `why`.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        *why = QStringLiteral("ffmpeg could not decode %1: %2")
                   .arg(name, QString::fromLocal8Bit(ffmpeg.readAllStandardError()));
        return {};
    }
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    QVector<qint16> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.constData(), std::size_t(samples.size()) * 2);
    return samples;
}

// Splits at everything except ASCII letters, digits and apostrophes: "Go forward 10 meters." gives
// go, forward, 10, meters. Skipping empty parts drops the one that the final full stop would
// leave.
QStringList words(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[^a-z0-9']+"));
    return text.toLower().split(separators, Qt::SkipEmptyParts);
}

} // namespace

class TestWhisperHearing : public QObject {
    Q_OBJECT

private:
    // Set in initTestCase(). QtTest runs no test function after that one fails, so the tests use
    // the pointer without checking it.
    std::shared_ptr<const WhisperModel> m_model;

private slots:
    void initTestCase()
    {
        QString why;
        const QString folder = whisperhub::snapshot(QStringLiteral("openai/whisper-tiny"), &why);
        if (folder.isEmpty())
            QFAIL(qPrintable(why));
        auto loaded = WhisperModel::load(folder);
        QVERIFY2(loaded.ok(), qPrintable(loaded.ok() ? QString() : loaded.failure().description));
        m_model = loaded.value();
    }

    // The rows list a few telling words instead of a whole transcript, so a small difference
    // elsewhere in the sentence does not fail them.
    void hearsTheKeyWords_data()
    {
        QTest::addColumn<Audio>("audio");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("LibriVox reader")
            << Audio([](QString*) {
                   return voice::readWave(
                       recordings +
                       QStringLiteral("/librivox/sense_and_sensibility_01_austen_64kb-0870.wav"));
               })
            << QStringList{QStringLiteral("dashwood"), QStringLiteral("leisure"),
                           QStringLiteral("consider"), QStringLiteral("power")};
        QTest::newRow("pocketsphinx-testdata speaker")
            << Audio([](QString*) { return raw(recordings + QStringLiteral("/something.raw")); })
            << QStringList{QStringLiteral("go"), QStringLiteral("somewhere"),
                           QStringLiteral("something")};
        QTest::newRow("Asterisk prompt, G.722")
            << Audio([](QString* why) { return prompt(QStringLiteral("conf-getpin"), why); })
            << QStringList{QStringLiteral("conference"), QStringLiteral("pin"),
                           QStringLiteral("number")};
        QTest::newRow("client through Opus at 16 kbit/s")
            << Audio([](QString* why) {
                   const QVector<qint16> spoken = voice::speak(
                       QStringLiteral("Could you include our second location as well?"),
                       QStringLiteral("slt"), why);
                   // Empty speech is returned as it is, which keeps the reason from speak() as the
                   // one reported.
                   return spoken.isEmpty() ? spoken : voice::opus(spoken, 16);
               })
            << QStringList{QStringLiteral("include"), QStringLiteral("second"),
                           QStringLiteral("location")};
    }

    // The audio is made first, and an empty result fails with the tool's reason instead of as a
    // hearing error. Keys must match whole words, in any order.
    void hearsTheKeyWords()
    {
        QFETCH(Audio, audio);
        QFETCH(QStringList, keys);
        QString why;
        const QVector<qint16> samples = audio(&why);
        QVERIFY2(!samples.isEmpty(), qPrintable(why));
        const WhisperResult result = m_model->transcribe(samples);
        QVERIFY(!result.dropped && !result.cancelled);
        const QStringList heard = words(result.text);
        for (const QString& key : keys)
            QVERIFY2(heard.contains(key),
                     qPrintable(QStringLiteral("\"%1\" lacks \"%2\"").arg(result.text, key)));
        // Real speech must also be rated as speech, not merely yield the right words.
        QVERIFY(result.noSpeechProbability < WhisperModel::noSpeechThreshold);
    }

    void hearsNothingInNoise_data()
    {
        QTest::addColumn<QVector<qint16>>("samples");
        // A minute each, as loud as a quiet room's noise floor and as a noisy line.
        QTest::newRow("digital silence") << voice::silence(60);
        QTest::newRow("a click of 5 ms") << voice::noise(0.005, 20000);
        // The levels relate to the 16-bit full scale of 32768: 330 is about a hundredth of it, or
        // -40 dB, and 3300 about a tenth, or -20 dB.
        QTest::newRow("white noise, -40 dBFS") << voice::noise(60, 330);
        QTest::newRow("white noise, -20 dBFS") << voice::noise(60, 3300, 7);
        QTest::newRow("pink noise, -30 dBFS") << voice::pink(60, 1000, 3);
        QTest::newRow("mains hum, -20 dBFS") << voice::hum(60, 3300);
    }

    // Only the absence of text counts; `dropped` is not checked. The message carries both
    // probabilities, to show how sure the model was of words it made up.
    void hearsNothingInNoise()
    {
        QFETCH(QVector<qint16>, samples);
        const WhisperResult result = m_model->transcribe(samples);
        QVERIFY2(result.text.isEmpty(),
                 qPrintable(QStringLiteral("\"%1\" (no speech %2, mean log-probability %3)")
                                .arg(result.text)
                                .arg(result.noSpeechProbability)
                                .arg(result.meanLogProbability)));
        QVERIFY(!result.cancelled);
    }

    // Longer than one 30 s window: each window is heard, and the silent one adds nothing.
    void hearsEveryWindow()
    {
        const QVector<qint16> forward = raw(recordings + QStringLiteral("/goforward.raw"));
        // The 31 s of silence fill the first window, so the phrase lies wholly in the second and
        // must come out exactly as if nothing came before it.
        const WhisperResult result = m_model->transcribe(voice::silence(31) + forward);
        QCOMPARE(result.text, QStringLiteral("Go forward 10 meters."));
        QVERIFY(!result.dropped);
        const WhisperResult both = m_model->transcribe(forward + voice::silence(28) + forward);
        // Compares the full word list, so a phrase that is lost, repeated or out of order fails.
        QCOMPARE(words(both.text), (QStringList{QStringLiteral("go"), QStringLiteral("forward"),
                                                QStringLiteral("10"), QStringLiteral("meters"),
                                                QStringLiteral("go"), QStringLiteral("forward"),
                                                QStringLiteral("10"), QStringLiteral("meters")}));
    }

    // The stop is requested before the call, so the outcome does not depend on timing: no token
    // may be produced, although the recording holds speech.
    void stopsWhenAsked()
    {
        // On the heap: GCC 12 takes a stop source on the stack for uninitialized at -Og.
        const auto stop = std::make_unique<std::stop_source>();
        stop->request_stop();
        const WhisperResult result = m_model->transcribe(
            raw(recordings + QStringLiteral("/goforward.raw")), stop->get_token());
        QVERIFY(result.cancelled);
        QVERIFY(result.text.isEmpty());
        QCOMPARE(result.tokens, 0);
    }

    // One model, two threads at once: each gets what it gets alone.
    void sharesOneModelBetweenThreads()
    {
        const QVector<qint16> first = raw(recordings + QStringLiteral("/goforward.raw"));
        const QVector<qint16> second = voice::readWave(
            recordings + QStringLiteral("/librivox/sense_and_sensibility_01_austen_64kb-0880.wav"));
        // Both recordings are first transcribed one after the other, as the measure for the
        // concurrent run.
        const QString alone = m_model->transcribe(first).text;
        QVERIFY(!alone.isEmpty());
        const QString otherAlone = m_model->transcribe(second).text;
        WhisperResult together;
        {
            // The jthread joins at the end of this block, so `together` is complete before it is
            // compared. It also joins if the comparison inside fails and returns, while
            // `together`, declared outside, still exists.
            std::jthread other([&] { together = m_model->transcribe(second); });
            QCOMPARE(m_model->transcribe(first).text, alone);
        }
        QCOMPARE(together.text, otherAlone);
    }
};

QTEST_GUILESS_MAIN(TestWhisperHearing)
#include "test_whisperhearing.moc"
