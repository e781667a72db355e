// What the recognizer hears on real PocketSphinx: the first words of a call under a noise floor,
// client-call keywords in a voice no other test speaks with, and the client-call language model
// with its fallback to the general one.

#include "listening/sphinx/sphinx.h"
#include "support/listening/taskend.h"
#include "support/voice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// A model folder of links to the US model under a path of its own: the recognizer keeps what it
// learns about the audio per model path, so each such folder starts as fresh as a new program.
std::optional<SphinxModel> freshModel(const QTemporaryDir& folder)
{
    std::optional<SphinxModel> model = Sphinx(QStringList()).model(QStringLiteral("en-US"));
    const QString acoustic = QDir(folder.path()).filePath(QStringLiteral("en-us"));
    if (!model || !QFile::link(model->acoustic, acoustic))
        return std::nullopt;
    model->acoustic = acoustic;
    return model;
}

// Plays `audio` to the recognizer as the Listener does, task after task, each starting with the
// audio the previous one left; returns the final texts.
QStringList listen(Recognizer& recognizer, const QVector<qint16>& audio)
{
    QStringList texts;
    qsizetype at = 0;
    while (at < audio.size()) {
        auto request = std::make_shared<Request>();
        request->reportsHypotheses = true;
        const QVector<qint16> rest = audio.mid(at);
        for (qsizetype from = 0; from < rest.size(); from += 1600)
            request->append(Chunk{rest.mid(from, 1600)});
        request->endAudio();

        TaskEnd outcome;
        auto task = recognizer.recognize(request, outcome.handler());
        outcome.wait();
        task.reset();
        if (!outcome.text().isEmpty())
            texts.append(outcome.text().toLower());
        const auto taken = rest.size() - qsizetype(request->queued());
        if (taken <= 0)
            break;
        at += taken;
    }
    return texts;
}

// Speech from festival's kal diphone voice, which no other test speaks with.
QVector<qint16> kal(const QString& text)
{
    return voice::festival(text, QStringLiteral("(voice_kal_diphone)"));
}

QVector<qint16> mixed(QVector<qint16> audio, const QVector<qint16>& noise)
{
    for (qsizetype i = 0; i < audio.size() && i < noise.size(); ++i)
        audio[i] = qint16(std::clamp(int(audio[i]) + noise[i], -32768, 32767));
    return audio;
}

} // namespace

class TestHearing : public QObject {
    Q_OBJECT

private slots:
    void firstUtteranceAfterNoiseFloor_data();
    void firstUtteranceAfterNoiseFloor();
    void keywordInAnotherVoice_data();
    void keywordInAnotherVoice();
    void callsModel();
    void damagedCallsModel_data();
    void damagedCallsModel();
};

void TestHearing::firstUtteranceAfterNoiseFloor_data()
{
    QTest::addColumn<int>("amplitude");
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<QStringList>("keywords");
    // White noise peaking at 5 and 60 is about -80 and -59 dBFS (RMS).
    QTest::newRow("-80 dBFS, deadline")
        << 5 << "Could you have everything ready by Friday?" << QStringList{"ready", "friday"};
    QTest::newRow("-60 dBFS, cancellation")
        << 60 << "What happens if we need to cancel?" << QStringList{"happens", "cancel"};
}

void TestHearing::firstUtteranceAfterNoiseFloor()
{
    QFETCH(int, amplitude);
    QFETCH(QString, sentence);
    QFETCH(QStringList, keywords);
    QTemporaryDir folder;
    const std::optional<SphinxModel> model = freshModel(folder);
    QVERIFY(model);
    SphinxRecognizer recognizer(QStringLiteral("en-US"), *model);
    QVERIFY(recognizer.isAvailable());

    const QVector<qint16> speech = voice::speak(sentence);
    QVERIFY(!speech.isEmpty());
    // The call opens with two seconds of its noise floor, which stays under the speech.
    const QVector<qint16> audio = voice::silence(2.0) + speech + voice::silence(1.5);
    const QVector<qint16> noise = voice::noise(double(audio.size()) / voice::rate + 0.1, amplitude);
    const QStringList heard = listen(recognizer, mixed(audio, noise));
    QVERIFY2(!heard.isEmpty(), "nothing heard");
    for (const QString& keyword : keywords)
        QVERIFY2(heard.first().contains(keyword), qPrintable(heard.join(" / ")));
}

void TestHearing::keywordInAnotherVoice_data()
{
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<QString>("keyword");
    QTest::newRow("payment") << "Can we pay the deposit next week?"
                             << "deposit";
    QTest::newRow("budget") << "Our budget for this stage is about five thousand dollars."
                            << "budget";
}

void TestHearing::keywordInAnotherVoice()
{
    QFETCH(QString, sentence);
    QFETCH(QString, keyword);
    Sphinx sphinx;
    const auto recognizer = sphinx.recognizer(QStringLiteral("en-US"));
    QVERIFY(recognizer && recognizer->isAvailable());
    const QVector<qint16> speech = kal(sentence);
    QVERIFY2(!speech.isEmpty(), "festival's kal voice could not speak");
    const QStringList heard =
        listen(*recognizer, voice::silence(0.5) + speech + voice::silence(1.5));
    QVERIFY2(heard.join(' ').contains(keyword), qPrintable(heard.join(" / ")));
}

void TestHearing::callsModel()
{
    const std::optional<SphinxModel> model = Sphinx(QStringList()).model(QStringLiteral("en-US"));
    QVERIFY(model);
    QVERIFY2(!model->calls.isEmpty(), "the client-call language model was not built");
    SphinxRecognizer recognizer(QStringLiteral("en-US"), *model);
    QVERIFY(recognizer.isAvailable());
    QCOMPARE(recognizer.languageNotice(), QString());
    const QStringList heard =
        listen(recognizer, voice::silence(0.5) + voice::speak("Could you send us a quote?") +
                               voice::silence(1.5));
    QVERIFY2(heard.join(' ').contains("quote"), qPrintable(heard.join(" / ")));
}

void TestHearing::damagedCallsModel_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("truncated") << "truncated";
    QTest::newRow("not a model") << "garbage";
    QTest::newRow("empty") << "empty";
    QTest::newRow("missing") << "missing";
}

void TestHearing::damagedCallsModel()
{
    QFETCH(QString, damage);
    std::optional<SphinxModel> model = Sphinx(QStringList()).model(QStringLiteral("en-US"));
    QVERIFY(model && !model->calls.isEmpty());
    QFile whole(model->calls);
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();

    QTemporaryDir folder;
    model->calls = folder.filePath(QStringLiteral("calls.lm"));
    QFile file(model->calls);
    if (damage != QLatin1String("missing")) {
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (damage == QLatin1String("truncated"))
            file.write(bytes.left(bytes.size() / 3)); // sphinxbase itself would crash on this
        else if (damage == QLatin1String("garbage"))
            file.write("\\data\\\nngram 1=2\n\n\\1-grams:\nnot a probability\n\\end\\\n");
        file.close();
    }

    SphinxRecognizer recognizer(QStringLiteral("en-US"), *model);
    QVERIFY(recognizer.isAvailable());
    QVERIFY2(recognizer.languageNotice().contains(model->calls),
             qPrintable(recognizer.languageNotice()));
    QVERIFY2(recognizer.languageNotice().contains("general language model alone"),
             qPrintable(recognizer.languageNotice()));
    // The general model still listens.
    const QStringList heard = listen(
        recognizer, voice::silence(0.5) + voice::speak("What happens if we need to cancel?") +
                        voice::silence(1.5));
    QVERIFY2(heard.join(' ').contains("cancel"), qPrintable(heard.join(" / ")));
}

QTEST_GUILESS_MAIN(TestHearing)
#include "test_hearing.moc"
