#include "sphinxfixture.h"
#include "support/voice.h"

#include <QTest>
#include <memory>

// PocketSphinx on flite speech: a question with and without partial results, silence, audio
// that stops, long speech, cancelling, released recognizers, tasks in turn and added words.
class TestSphinxRecognition : public SphinxFixture {
    Q_OBJECT
private slots:
    void question_data();
    void question();
    void withoutPartials();
    void silence();
    void audioStops();
    void longSpeech();
    void cancel();
    void recognizerReleasedFirst();
    void tasksInTurn();
    void contextualStrings();
};

void TestSphinxRecognition::question_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("voiceName");
    QTest::addColumn<QString>("word");
    QTest::newRow("friday") << "Could you have everything ready by Friday?"
                            << "slt"
                            << "friday";
    QTest::newRow("cancel") << "What happens if we need to cancel?"
                            << "rms"
                            << "cancel";
}

void TestSphinxRecognition::question()
{
    QFETCH(QString, text);
    QFETCH(QString, voiceName);
    QFETCH(QString, word);

    const QVector<qint16> speech = voice::speak(text, voiceName);
    QVERIFY(speech.size() > voice::rate);
    Sphinx sphinx;
    const auto recognizer = sphinx.recognizer("en-US");
    QVERIFY(recognizer && recognizer->isAvailable());

    // The audio does not end: the decoder must find the end of the utterance in the silence.
    Reports reports;
    const auto request = requestWith(voice::silence(0.5) + speech + voice::silence(1.5));
    const auto task = recognizer->recognize(request, reports.handler());
    QTRY_VERIFY_WITH_TIMEOUT(reports.ended(), 20000);
    task->cancel();

    const auto entries = reports.all();
    QVERIFY(entries.size() >= 2);
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
        QVERIFY(entries[i].result && !entries[i].error);
        QVERIFY(!entries[i].result->isFinal);
        QVERIFY(!entries[i].result->text.isEmpty());
        if (i > 0)
            QVERIFY(entries[i].result->text != entries[i - 1].result->text);
    }
    const auto& last = entries.back();
    QVERIFY(!last.error);
    QVERIFY(last.result && last.result->isFinal);
    QVERIFY2(last.result->text.toLower().contains(word), qPrintable(last.result->text));
    QVERIFY(last.result->text.at(0).isUpper());
}

void TestSphinxRecognition::withoutPartials()
{
    Sphinx sphinx;
    const auto recognizer = sphinx.recognizer("en-US");
    QVERIFY(recognizer);
    Reports reports;
    const auto speech = voice::speak("What happens if we need to cancel?");
    const auto task = recognizer->recognize(
        requestWith(voice::silence(0.3) + speech + voice::silence(1.5), false), reports.handler());
    QTRY_VERIFY_WITH_TIMEOUT(reports.ended(), 20000);
    const auto entries = reports.all();
    QCOMPARE(entries.size(), 1u);
    QVERIFY(entries[0].result && entries[0].result->isFinal);
}

void TestSphinxRecognition::silence()
{
    Sphinx sphinx;
    const auto recognizer = sphinx.recognizer("en-US");
    QVERIFY(recognizer);
    Reports reports;
    const auto request = requestWith(voice::silence(3));
    const auto task = recognizer->recognize(request, reports.handler());
    QTRY_COMPARE_WITH_TIMEOUT(request->queued(), 0u, 20000);
    request->endAudio();
    QTRY_VERIFY_WITH_TIMEOUT(reports.ended(), 20000);
    const auto entries = reports.all();
    QCOMPARE(entries.size(), 1u); // no partial, no text
    QVERIFY(!entries[0].result);
    QVERIFY(entries[0].error);
    QCOMPARE(entries[0].error->kind, SpeechError::noSpeech);
    QCOMPARE(entries[0].error->description, QStringLiteral("No speech detected"));
}

void TestSphinxRecognition::audioStops()
{
    // The application stops playing mid-call: no more audio comes at all, not even silence.
    // The utterance must still end, with its words.
    Sphinx sphinx;
    const auto recognizer = sphinx.recognizer("en-US");
    QVERIFY(recognizer);
    Reports reports;
    const auto speech = voice::speak("What happens if we need to cancel?");
    const auto task =
        recognizer->recognize(requestWith(voice::silence(0.3) + speech), reports.handler());
    QTRY_VERIFY_WITH_TIMEOUT(reports.ended(), 20000);
    const auto entries = reports.all();
    QVERIFY(entries.back().result && entries.back().result->isFinal);
    QVERIFY2(entries.back().result->text.toLower().contains("cancel"),
             qPrintable(entries.back().result->text));
}

void TestSphinxRecognition::longSpeech()
{
    // Speech with no pause long enough for the decoder to end the utterance: the task still ends,
    // with its words, after 30 s of it, so one utterance cannot grow without bound.
    Sphinx sphinx;
    const auto recognizer = sphinx.recognizer("en-US");
    QVERIFY(recognizer && recognizer->isAvailable());
    const auto sentence = voice::speak("Could you have everything ready by Friday and what happens "
                                       "if we need to cancel the project next week because the "
                                       "studio is busy with typography");
    QVector<qint16> speech;
    while (speech.size() < 50 * voice::rate)
        speech += sentence;
    auto request = std::make_shared<Request>();
    request->reportsHypotheses = true;
    for (qsizetype at = 0; at < speech.size(); at += 1600)
        request->append(Chunk{speech.mid(at, 1600)});

    Reports reports;
    const auto task = recognizer->recognize(request, reports.handler());
    QTRY_VERIFY_WITH_TIMEOUT(reports.ended(), 180000);
    const auto entries = reports.all();
    QVERIFY(entries.back().result && entries.back().result->isFinal);
    QVERIFY2(entries.back().result->text.toLower().contains("friday"),
             qPrintable(entries.back().result->text));
    const std::size_t decoded = request->received() - request->queued();
    QVERIFY2(decoded >= 30u * voice::rate, qPrintable(QString::number(decoded)));
    QVERIFY(request->queued() > 0); // ended before the audio did
}

void TestSphinxRecognition::cancel()
{
    Sphinx sphinx;
    const auto recognizer = sphinx.recognizer("en-US");
    QVERIFY(recognizer);
    Reports reports;
    // Long speech with no pause, so the task cannot end on its own while we look.
    QVector<qint16> speech;
    const auto sentence = voice::speak("Could you have everything ready by Friday?");
    for (int i = 0; i < 6; ++i)
        speech += sentence;
    auto task = recognizer->recognize(requestWith(speech), reports.handler());
    QTRY_VERIFY_WITH_TIMEOUT(reports.size() > 0, 20000);
    task->cancel();
    task.reset(); // joins the worker
    const std::size_t seen = reports.size();
    QTest::qWait(200);
    QCOMPARE(reports.size(), seen);
    for (const auto& entry : reports.all())
        QVERIFY(entry.result && !entry.result->isFinal && !entry.error);
}

void TestSphinxRecognition::recognizerReleasedFirst()
{
    // A task may outlive the recognizer that made it: the decoder stays until the task ends.
    Reports reports;
    std::shared_ptr<RecognitionTask> task;
    {
        Sphinx sphinx;
        auto recognizer = sphinx.recognizer("en-US");
        QVERIFY(recognizer);
        const auto speech = voice::speak("What happens if we need to cancel?");
        task = recognizer->recognize(requestWith(speech + voice::silence(1.5)), reports.handler());
    }
    QTRY_VERIFY_WITH_TIMEOUT(reports.ended(), 20000);
    QVERIFY(reports.all().back().result);
}

void TestSphinxRecognition::tasksInTurn()
{
    // Renewal starts the next task at once; tasks wait for the decoder in the order they were
    // made, and one cancelled while waiting gives its turn up.
    Sphinx sphinx;
    const auto recognizer = sphinx.recognizer("en-US");
    QVERIFY(recognizer && recognizer->isAvailable());
    const auto speech = voice::speak("What happens if we need to cancel?");
    Reports first;
    Reports second;
    Reports third;
    // Long enough that the first task is still decoding when its first partial is seen.
    auto one = recognizer->recognize(requestWith(speech + speech + speech), first.handler());
    auto two = recognizer->recognize(requestWith(speech), second.handler());
    auto three = recognizer->recognize(requestWith(speech + voice::silence(1.5)), third.handler());
    QTRY_VERIFY_WITH_TIMEOUT(first.size() > 0, 20000);
    QCOMPARE(second.size(), 0u);
    QCOMPARE(third.size(), 0u);
    two->cancel();
    one->cancel();
    QTRY_VERIFY_WITH_TIMEOUT(third.ended(), 20000);
    QCOMPARE(second.size(), 0u);
    const auto entries = third.all();
    QVERIFY(entries.back().result && entries.back().result->isFinal);
    QVERIFY(entries.back().result->text.toLower().contains("cancel"));
}

void TestSphinxRecognition::contextualStrings()
{
    Sphinx sphinx;
    const auto recognizer = std::dynamic_pointer_cast<SphinxRecognizer>(sphinx.recognizer("en-US"));
    QVERIFY(recognizer);
    QVERIFY(recognizer->pronunciation("moodboard").isEmpty());
    QVERIFY(recognizer->pronunciation("zzqx").isEmpty());
    const QString typography = recognizer->pronunciation("typography");
    QVERIFY(!typography.isEmpty());

    Reports reports;
    auto request = requestWith(voice::silence(0.2));
    request->contextualStrings = {"Moodboard", "art direction", "typography", "zzqx"};
    request->endAudio();
    auto task = recognizer->recognize(request, reports.handler());
    QTRY_VERIFY_WITH_TIMEOUT(reports.ended(), 20000);
    task.reset();

    // A compound of known words gets their joined pronunciations; known words stay as they
    // were; a word with no known parts has nothing to give the decoder.
    QCOMPARE(recognizer->pronunciation("moodboard"),
             recognizer->pronunciation("mood") + " " + recognizer->pronunciation("board"));
    QCOMPARE(recognizer->pronunciation("typography"), typography);
    QVERIFY(recognizer->pronunciation("zzqx").isEmpty());
}

QTEST_GUILESS_MAIN(TestSphinxRecognition)
#include "test_sphinxrecognition.moc"
