// Final texts heard again by Whisper behind PocketSphinx, on real recordings and the real tiny
// model: the audio an utterance hands over, the final that replaces the live words, noise and
// silence that give nothing, and a missing or damaged model that leaves PocketSphinx's text.

#include "listening/finals.h"
#include "listening/sphinx/sphinx.h"
#include "listening/whisperloader.h"
#include "support/listening/taskend.h"
#include "support/testhub.h"
#include "support/voice.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

constexpr int rate = voice::rate;

// pocketsphinx-testdata's recording of "go forward ten meters", 16 kHz mono.
QVector<qint16> goForward()
{
    QFile file(QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QVector<qint16> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.constData(), size_t(samples.size()) * 2);
    return samples;
}

// First and last sample of 10 ms windows louder than -40 dBFS.
std::pair<qsizetype, qsizetype> voiced(const QVector<qint16>& samples)
{
    constexpr qsizetype window = rate / 100;
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype at = 0; at + window <= samples.size(); at += window) {
        double sum = 0;
        for (qsizetype i = at; i < at + window; ++i)
            sum += double(samples[i]) * samples[i];
        if (std::sqrt(sum / window) > 32768 * 0.01) {
            if (first < 0)
                first = at;
            last = at + window;
        }
    }
    return {first, last};
}

std::shared_ptr<Request> requestOf(const QVector<qint16>& audio)
{
    auto request = std::make_shared<Request>();
    request->reportsHypotheses = true;
    for (qsizetype from = 0; from < audio.size(); from += 1600)
        request->append(Chunk{audio.mid(from, 1600)});
    request->endAudio();
    return request;
}

struct Heard {
    QStringList finals;
    int partials = 0; // partial results before the first final
    int codes = 0;    // tasks that ended with an error other than no speech
};

// Plays `audio` as the Listener does, task after task, each starting with what the last one
// left.
Heard listen(Recognizer& recognizer, const QVector<qint16>& audio)
{
    Heard heard;
    qsizetype at = 0;
    while (at < audio.size()) {
        auto request = requestOf(audio.mid(at));
        TaskEnd outcome;
        auto task = recognizer.recognize(request, outcome.handler());
        outcome.wait();
        task.reset();
        if (!outcome.text().isEmpty()) {
            if (heard.finals.isEmpty() && outcome.firstPartial())
                ++heard.partials;
            heard.finals.append(outcome.text());
        }
        if (outcome.error() && *outcome.error() != SpeechError::noSpeech)
            ++heard.codes;
        const auto taken = audio.size() - at - qsizetype(request->queued());
        if (taken <= 0)
            break;
        at += taken;
    }
    return heard;
}

QString lowered(const QStringList& texts)
{
    return texts.join(' ').toLower();
}

} // namespace

class TestFinals : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void heldAudio();
    void whisperFinal();
    void nothingFromNoiseOrSilence_data();
    void nothingFromNoiseOrSilence();
    void withoutModel_data();
    void withoutModel();

private:
    QVector<qint16> m_recording;
    QString m_tiny;
};

void TestFinals::initTestCase()
{
    m_recording = goForward();
    QVERIFY2(!m_recording.isEmpty(), "pocketsphinx-testdata is needed");
    m_tiny = testhub::snapshot(QStringLiteral("openai/whisper-tiny"));
    QVERIFY2(!m_tiny.isEmpty(), "openai/whisper-tiny is needed in the tests' model cache "
                                "(MURMURLINE_TEST_HUB, by default .cache/test-hub)");
}

// The final carries the utterance from before the voice to the silence that ended it, sample
// for sample as it was heard, and only when the request asks for it.
void TestFinals::heldAudio()
{
    Sphinx sphinx;
    const auto recognizer = sphinx.recognizer(QStringLiteral("en-US"));
    QVERIFY(recognizer && recognizer->isAvailable());
    // A noise floor before the voice, so that the time before it is not digital silence.
    QVector<qint16> audio = voice::noise(1.5, 40, 3) + m_recording + voice::silence(1.5);
    const auto [onset, offset] = voiced(audio);
    QVERIFY(onset > rate);

    for (const bool keep : {true, false}) {
        auto request = requestOf(audio);
        request->keepsAudio = keep;
        std::optional<Recognition> final;
        std::mutex mutex;
        auto task = recognizer->recognize(
            request, [&](std::optional<Recognition> result, std::optional<SpeechFailure>) {
                std::lock_guard lock(mutex);
                if (result && result->isFinal)
                    final = result;
            });
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                std::lock_guard lock(mutex);
                return final.has_value();
            }(),
            60000);
        task.reset();
        if (!keep) {
            QVERIFY(final->audio.isEmpty());
            continue;
        }
        const QVector<qint16>& held = final->audio;
        QVERIFY(!held.isEmpty());
        // Where the held audio lies in what was played.
        qsizetype start = -1;
        for (qsizetype at = 0; at + held.size() <= audio.size(); ++at) {
            if (std::equal(held.begin(), held.end(), audio.begin() + at)) {
                start = at;
                break;
            }
        }
        QVERIFY2(start >= 0, "the held audio is not a stretch of what was played");
        const qsizetype end = start + held.size();
        QVERIFY2(start <= onset - rate / 5 && start >= onset - rate,
                 qPrintable(QStringLiteral("starts %1 ms before the voice")
                                .arg((onset - start) * 1000 / rate)));
        QVERIFY2(
            end >= offset + rate / 5 && end <= offset + 2 * rate,
            qPrintable(
                QStringLiteral("ends %1 ms after the voice").arg((end - offset) * 1000 / rate)));
    }
}

// Whisper's text replaces PocketSphinx's words, which showed while the voice went on; a new
// choice of model holds from the next utterance.
void TestFinals::whisperFinal()
{
    Sphinx sphinx;
    Finals finals(whisperLoader());
    FinalsSpeech speech(sphinx, finals);
    const auto recognizer = speech.recognizer(QStringLiteral("en-US"));
    QVERIFY(recognizer && recognizer->isAvailable());
    const QVector<qint16> audio = voice::silence(0.5) + m_recording + voice::silence(1.5);

    const Heard live = listen(*recognizer, audio);
    QCOMPARE(live.finals.size(), 1);
    QVERIFY2(!live.finals.first().contains(QLatin1Char('.')), qPrintable(live.finals.first()));

    finals.choose(m_tiny);
    QVERIFY(finals.notice().isEmpty());
    const Heard heard = listen(*recognizer, audio);
    QCOMPARE(heard.finals.size(), 1);
    QCOMPARE(heard.partials, 1);
    // Another session's recognizer shares the model loaded for the first.
    const auto other = speech.recognizer(QStringLiteral("en-US"));
    QVERIFY(other && other != recognizer);
    QCOMPARE(listen(*other, audio).finals, heard.finals);
    QCOMPARE(finals.totals().loads, 1);
    const QString text = lowered(heard.finals);
    for (const char* word : {"go", "forward", "meters"})
        QVERIFY2(text.contains(QLatin1String(word)), qPrintable(text));
    // Whisper writes sentences; PocketSphinx does not.
    QVERIFY2(heard.finals.first().contains(QLatin1Char('.')), qPrintable(heard.finals.first()));
    QVERIFY(finals.notice().isEmpty());
    QCOMPARE(finals.totals().heard, 2);
}

void TestFinals::nothingFromNoiseOrSilence_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("white noise") << "noise";
    QTest::newRow("bursts of noise") << "bursts";
    QTest::newRow("digital silence") << "silence";
}

// A minute of noise or of silence gives no words: what PocketSphinx takes for a voice in the
// noise, Whisper finds empty, and silence is never decoded at all.
void TestFinals::nothingFromNoiseOrSilence()
{
    QFETCH(QString, kind);
    Sphinx sphinx;
    Finals finals(whisperLoader());
    finals.choose(m_tiny);
    FinalsSpeech speech(sphinx, finals);
    const auto recognizer = speech.recognizer(QStringLiteral("en-US"));
    QVERIFY(recognizer && recognizer->isAvailable());
    QVector<qint16> audio;
    if (kind == QLatin1String("noise")) {
        audio = voice::noise(60, 3000, 11);
    } else if (kind == QLatin1String("bursts")) {
        // A second of loud noise every three: PocketSphinx takes each burst for a voice.
        for (quint32 second = 0; second < 60; second += 3)
            audio += voice::noise(1, 8000, second + 1) + voice::noise(2, 30, second + 2);
    } else {
        audio = voice::silence(60);
    }
    const Heard heard = listen(*recognizer, audio);
    QVERIFY2(heard.finals.isEmpty(), qPrintable(heard.finals.join(" / ")));
    QCOMPARE(heard.codes, 0);
    const Finals::Totals totals = finals.totals();
    qInfo("%d utterances heard again, %d dropped", totals.heard, totals.dropped);
    if (kind == QLatin1String("silence"))
        QCOMPARE(totals.heard, 0);
    // The bursts reach Whisper, which finds no speech in them.
    if (kind == QLatin1String("bursts"))
        QVERIFY(totals.heard > 0 && totals.dropped == totals.heard);
}

void TestFinals::withoutModel_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("notice");
    QTest::newRow("none chosen") << ""
                                 << "no Whisper model";
    QTest::newRow("missing folder") << "missing"
                                    << "did not load";
    QTest::newRow("truncated weights") << "truncated"
                                       << "did not load";
}

// Without a usable model the finals are PocketSphinx's own, the footer is told once, and a good
// model chosen afterwards is used from the next utterance.
void TestFinals::withoutModel()
{
    QFETCH(QString, damage);
    QFETCH(QString, notice);
    QTemporaryDir copy;
    QVERIFY(copy.isValid());
    QString folder;
    if (damage == QLatin1String("missing")) {
        folder = copy.filePath(QStringLiteral("nowhere"));
    } else if (damage == QLatin1String("truncated")) {
        folder = copy.path();
        for (const QString& name : QDir(m_tiny).entryList(QDir::Files))
            QVERIFY(QFile::copy(QDir(m_tiny).filePath(name), copy.filePath(name)));
        QFile weights(copy.filePath(QStringLiteral("model.safetensors")));
        QVERIFY(weights.open(QIODevice::ReadWrite));
        QVERIFY(weights.resize(weights.size() / 2));
    }

    Sphinx sphinx;
    Finals finals(whisperLoader());
    QSignalSpy told(&finals, &Finals::noticeChanged);
    finals.choose(folder, {}, QStringLiteral("Whisper (broken)"));
    // Named while it has not failed yet; nothing is named when nothing is chosen.
    QCOMPARE(finals.label(), folder.isEmpty() ? QString() : QStringLiteral("Whisper (broken)"));
    FinalsSpeech speech(sphinx, finals);
    const auto recognizer = speech.recognizer(QStringLiteral("en-US"));
    QVERIFY(recognizer && recognizer->isAvailable());
    const QVector<qint16> audio = voice::silence(0.5) + m_recording + voice::silence(1.5);

    for (int round = 0; round < 2; ++round) {
        const Heard heard = listen(*recognizer, audio);
        QCOMPARE(heard.finals.size(), 1);
        QCOMPARE(heard.codes, 0);
        QVERIFY2(lowered(heard.finals).contains(QLatin1String("forward")),
                 qPrintable(heard.finals.first()));
        QVERIFY2(!heard.finals.first().contains(QLatin1Char('.')),
                 qPrintable(heard.finals.first()));
    }
    QTRY_VERIFY(finals.notice().contains(notice));
    QVERIFY2(finals.notice().startsWith(QLatin1String("PocketSphinx only")),
             qPrintable(finals.notice()));
    // Said once, not with every utterance, and the notice stands in the name's place.
    QVERIFY2(told.size() <= 2, qPrintable(QString::number(told.size())));
    QVERIFY(finals.label().isEmpty());

    finals.choose(m_tiny, {}, QStringLiteral("Whisper tiny"));
    QVERIFY(finals.notice().isEmpty());
    QCOMPARE(finals.label(), QStringLiteral("Whisper tiny"));
    const Heard heard = listen(*recognizer, audio);
    QCOMPARE(heard.finals.size(), 1);
    QVERIFY2(heard.finals.first().contains(QLatin1Char('.')), qPrintable(heard.finals.first()));
}

QTEST_GUILESS_MAIN(TestFinals)
#include "test_finals.moc"
