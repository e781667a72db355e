/*
 * Speaks synthesized sentences into a running Listener and checks the texts it reports, their
 * order and the task each came from. begin() connects the Listener's signals to the lists of a
 * Session and starts it. The tests then feed samples through the capture and wait on the Qt event
 * loop, which has to turn for updates to arrive. What the lists hold at the end, together with the
 * generation number, is what gets judged.
 */
#include "doubles/scriptedcapture.h"
#include "listening/listener.h"
#include "listening/sphinx/sphinx.h"
#include "support/voice.h"

#include <QTest>
#include <memory>

// The real Listener on the real PocketSphinx backend, fed in real time by a scripted capture.
class TestTranscription : public QObject {
    Q_OBJECT
private slots:
    void twoSentences();
    void silence();
    void stopWhileDecoding();

private:
    // One update as it arrived. The generation is noted at that moment, because the Listener's own
    // number moves on when it renews its task.
    struct Heard {
        QString text;
        bool isFinal;
        qint64 generation;
    };
    // Members are built in this order, so the sphinx and the capture exist before the listener
    // made from them, and are destroyed after it.
    struct Session {
        Sphinx sphinx;
        ScriptedCapture capture;
        std::unique_ptr<Listener> listener = std::make_unique<Listener>(sphinx, capture);
        std::vector<Heard> heard;
        QStringList failures;
        bool returned = false;
    };
    static bool begin(Session& session);
};

namespace {
// begin() drops the returned task and follows the coroutine through `returned` alone, so the
// listener and the flag must outlive the await. On an error the flag stays false, which begin()
// sees as a timeout.
QCoro::Task<> run(Listener& listener, bool* returned)
{
    // Named arguments: GCC 12 destroys aggregate temporaries inside co_await twice.
    const App app{7, QStringLiteral("Zoom Workplace")};
    const AudioServer server{QStringLiteral("pipewire-0")};
    const auto error = co_await listener.start(app, server);
    *returned = !error;
}

QVector<qint16> join(std::initializer_list<QVector<qint16>> parts)
{
    QVector<qint16> out;
    for (const auto& part : parts)
        out += part;
    return out;
}
} // namespace

// The signals are connected before run(), so nothing reported during the start is lost. The result
// is false when the start fails or takes over 20 s, or when the generation is not 1 afterwards.
bool TestTranscription::begin(Session& session)
{
    Listener* listener = session.listener.get();
    // Connected without a context object, the lambda runs directly inside the emit, so
    // generation() is read before the Listener can go on to another task.
    QObject::connect(listener, &Listener::update,
                     [&session, listener](const QString& text, bool isFinal) {
                         session.heard.push_back({text, isFinal, listener->generation()});
                     });
    QObject::connect(listener, &Listener::failed,
                     [&session](const QString& message) { session.failures.append(message); });
    run(*listener, &session.returned);
    return QTest::qWaitFor([&] { return session.returned; }, 20000) &&
           session.listener->generation() == 1;
}

void TestTranscription::twoSentences()
{
    const auto first = voice::speak("Could you have everything ready by Friday?", "slt");
    const auto second = voice::speak("What happens if we need to cancel?", "rms");
    QVERIFY(!first.isEmpty() && !second.isEmpty());

    Session session;
    QVERIFY(begin(session));
    session.capture.play(
        join({voice::silence(0.5), first, voice::silence(1.0), second, voice::silence(1.5)}));
    const auto finals = [&] {
        return std::count_if(session.heard.begin(), session.heard.end(),
                             [](const Heard& heard) { return heard.isFinal; });
    };
    // Waiting for two finals also makes the indexes 0 and 1 into finalHeard valid further down.
    QTRY_VERIFY_WITH_TIMEOUT(finals() == 2, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!session.capture.playing(), 30000);

    // Partials of the first task, its final, partials of the second task, its final.
    std::vector<Heard> finalHeard;
    for (const Heard& heard : session.heard) {
        if (heard.isFinal)
            finalHeard.push_back(heard);
    }
    QVERIFY2(finalHeard[0].text.toLower().contains("friday"), qPrintable(finalHeard[0].text));
    QVERIFY2(finalHeard[1].text.toLower().contains("cancel"), qPrintable(finalHeard[1].text));
    // The expected generation rises by two with each renewal: 1, then 3, then 5 at the end.
    QCOMPARE(finalHeard[0].generation, 1); // the first task
    QCOMPARE(finalHeard[1].generation, 3); // the task renew() started 0.25 s later
    QVERIFY(!session.heard.front().isFinal);
    // The entry after the first final must be a partial. The comparison with end() comes first, so
    // a list that stops at the final fails here without being read past its end.
    const auto boundary = std::find_if(session.heard.begin(), session.heard.end(),
                                       [](const Heard& heard) { return heard.isFinal; });
    QVERIFY(boundary + 1 != session.heard.end() && !(boundary + 1)->isFinal); // second's partials
    for (const Heard& heard : session.heard)
        QVERIFY(!heard.text.isEmpty()); // no task ended without words
    QVERIFY(session.failures.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(session.listener->generation(), 5, 5000); // renewed once more
    session.listener->stop();
}

void TestTranscription::silence()
{
    Session session;
    QVERIFY(begin(session));
    session.capture.play(voice::silence(2.0), 3200);
    QTRY_VERIFY_WITH_TIMEOUT(!session.capture.playing(), 20000);
    // Gives updates still on their way after the last chunk time to arrive before the list is
    // judged.
    QTest::qWait(300);
    for (const Heard& heard : session.heard)
        QVERIFY2(heard.text.isEmpty(), qPrintable(heard.text));
    QCOMPARE(session.listener->generation(), 1); // still listening in the first task
    QVERIFY(session.failures.isEmpty());
    session.listener->stop();
}

// The session lives on the heap so that the test can destroy it midway and keep the event loop
// running afterwards.
void TestTranscription::stopWhileDecoding()
{
    // Stopping mid-utterance and letting the Listener go at once must leave nothing behind.
    auto session = std::make_unique<Session>();
    QVERIFY(begin(*session));
    const auto speech = voice::speak("What happens if we need to cancel?");
    session->capture.deliver(speech);
    // The first update proves that decoding is under way; no silence follows the speech that was
    // delivered.
    QTRY_VERIFY_WITH_TIMEOUT(!session->heard.empty(), 20000);
    session->listener->stop();
    // Counted right after stop(), so an update that arrives during the next 100 ms shows up as a
    // larger list.
    const std::size_t seen = session->heard.size();
    QTest::qWait(100);
    QCOMPARE(session->heard.size(), seen);
    // The wait after the reset lets pending events run while the session no longer exists, which
    // would bring out a callback that still uses it.
    session.reset();
    QTest::qWait(100);
}

QTEST_GUILESS_MAIN(TestTranscription)
#include "test_transcription.moc"
