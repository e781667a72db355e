#include "listenerrig.h"

#include <QTest>
#include <thread>

// The Listener's capture: what the stream captures, stops and failures while capturing, buffers
// around renewals and stops, and a stream that stops by itself.
class TestCapturing : public QObject {
    Q_OBJECT
private slots:
    void captured();
    void stopWhileCapturing_data();
    void stopWhileCapturing();
    void outputFails();
    void captureFails();
    void buffersBeforeRenewal();
    void buffersBetweenTasks();
    void buffersAfterStop();
    void streamStops();
    void streamStopsAfterStop();
    void stopTwice();
    void startAfterStop();
    void level_data();
    void level();
    void levelFallsSilentWithoutAFeed();
    void lostAudio();
};

void TestCapturing::captured()
{
    ListenerRig rig;
    QVERIFY(rig.running());
    QCOMPARE(rig.capture.streams().size(), 1u);
    const auto record = rig.capture.last();
    QCOMPARE(record->application, meeting);
    QCOMPARE(record->server, server);
    QCOMPARE(record->outputs, 1);
    QCOMPARE(record->starts, 1);
    QVERIFY(record->started);
    QVERIFY(record->alive);
    QCOMPARE(rig.listener->generation(), 1);
}

void TestCapturing::stopWhileCapturing_data()
{
    QTest::addColumn<bool>("startFails");
    QTest::newRow("capture starts") << false;
    QTest::newRow("capture fails to start") << true;
}

void TestCapturing::stopWhileCapturing()
{
    QFETCH(bool, startFails);
    ListenerRig rig;
    const auto recognizer = rig.speech.add(QStringLiteral("en-US"));
    rig.capture.holdStart = true;
    rig.begin();
    QTRY_VERIFY_WITH_TIMEOUT(rig.capture.startPending(), 5000);
    const auto record = rig.capture.last();
    QVERIFY(record->alive);

    rig.listener->stop();
    QCOMPARE(record->stopsNow, 1);
    QVERIFY(record->alive); // start() still holds it

    if (startFails)
        rig.capture.startFailure = Failure{QStringLiteral("Capture refused."), 3};
    rig.capture.releaseStart();
    QTRY_VERIFY_WITH_TIMEOUT(rig.started->returned, 5000);
    if (startFails) {
        QVERIFY(rig.started->error);
        QCOMPARE(rig.started->error->description, QStringLiteral("Capture refused."));
        QCOMPARE(record->stops, 0);
    } else {
        QVERIFY(!rig.started->error);
        QCOMPARE(record->stops, 1); // asked to stop again, and waited for
    }
    QVERIFY(recognizer->tasks().empty()); // renew() never ran
    QCOMPARE(rig.listener->generation(), 0);
    QVERIFY(rig.failures.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!record->alive, 5000);
}

void TestCapturing::outputFails()
{
    ListenerRig rig;
    const auto recognizer = rig.speech.add(QStringLiteral("en-US"));
    rig.capture.outputFailure = Failure{QStringLiteral("No audio output."), 9};
    rig.begin();
    QTRY_VERIFY_WITH_TIMEOUT(rig.started->returned, 5000);
    QVERIFY(rig.started->error);
    QCOMPARE(rig.started->error->description, QStringLiteral("No audio output."));
    QCOMPARE(rig.started->error->code, 9);
    const auto record = rig.capture.last();
    QCOMPARE(record->outputs, 1);
    QCOMPARE(record->starts, 0);
    QVERIFY(!record->alive); // discarded
    QVERIFY(recognizer->tasks().empty());
    QVERIFY(rig.failures.isEmpty());
}

void TestCapturing::captureFails()
{
    ListenerRig rig;
    const auto recognizer = rig.speech.add(QStringLiteral("en-US"));
    rig.capture.startFailure = Failure{QStringLiteral("The audio service said no."), 5};
    rig.begin();
    QTRY_VERIFY_WITH_TIMEOUT(rig.started->returned, 5000);
    QVERIFY(rig.started->error);
    QCOMPARE(rig.started->error->description, QStringLiteral("The audio service said no."));
    QVERIFY(rig.capture.last()->alive); // kept until the owner stops
    QVERIFY(recognizer->tasks().empty());
    QVERIFY(rig.failures.isEmpty());
    const auto record = rig.capture.last();
    rig.listener->stop();
    QCOMPARE(record->stopsNow, 1);
    QVERIFY(!record->alive);
}

void TestCapturing::buffersBeforeRenewal()
{
    ListenerRig rig;
    const auto recognizer = rig.speech.add(QStringLiteral("en-US"));
    rig.capture.holdStart = true;
    rig.begin();
    QTRY_VERIFY_WITH_TIMEOUT(rig.capture.startPending(), 5000);
    QVERIFY(recognizer->tasks().empty());            // so no request yet
    rig.capture.deliver(QVector<qint16>(1600, 100)); // dropped
    rig.capture.releaseStart();
    QTRY_VERIFY_WITH_TIMEOUT(rig.started->returned, 5000);
    QCOMPARE(recognizer->tasks().size(), 1u);
    const auto request = recognizer->last()->request();
    QVERIFY(request);
    QCOMPARE(request->received(), 0u);
    rig.capture.deliver(QVector<qint16>(800, 100));
    QCOMPARE(request->received(), 800u);
    QCOMPARE(recognizer->last()->request(), request);
}

// Audio that one task leaves unread passes to the next. The ended request gets 160 + 320 + 160 =
// 640 samples and none are read; the fresh one takes them over and, with 160 newer ones, has
// received 800.
void TestCapturing::buffersBetweenTasks()
{
    ListenerRig rig;
    const auto recognizer = rig.running();
    QVERIFY(recognizer);
    const auto ended = recognizer->last()->request();
    rig.capture.deliver(QVector<qint16>(160, 1)); // never read by the task
    recognizer->last()->complete(QStringLiteral("Over"));
    // Lets the completion reach the Listener, so that the next buffers fall into the gap between
    // the tasks.
    runPostedWork();
    // The gap: held until the next task, which hears it before anything newer.
    rig.capture.deliver(QVector<qint16>(320, 2));
    rig.capture.deliver(QVector<qint16>(160, 3));
    QCOMPARE(ended->received(), 640u);
    QTRY_COMPARE_WITH_TIMEOUT(recognizer->tasks().size(), 2u, 5000);
    const auto fresh = recognizer->last()->request();
    QVERIFY(fresh != ended);
    // The handover empties the old queue but leaves its received() at 640, which counts what came
    // in and not what is still waiting.
    QCOMPARE(ended->queued(), 0u);
    rig.capture.deliver(QVector<qint16>(160, 4));
    QCOMPARE(fresh->received(), 800u);
    QCOMPARE(ended->received(), 640u);
    QVector<qint16> chunk;
    const QList<QVector<qint16>> order{QVector<qint16>(160, 1), QVector<qint16>(320, 2),
                                       QVector<qint16>(160, 3), QVector<qint16>(160, 4)};
    // The sample values 1 to 4 mark the buffers, so this checks that their order and their
    // boundaries survive the handover. With a timeout of zero, take() must find the audio already
    // there.
    for (const QVector<qint16>& expected : order) {
        QCOMPARE(fresh->take(chunk, {}, std::chrono::milliseconds(0)), Request::Next::audio);
        QCOMPARE(chunk, expected);
    }
}

void TestCapturing::buffersAfterStop()
{
    ListenerRig rig;
    const auto recognizer = rig.running();
    QVERIFY(recognizer);
    const auto request = recognizer->last()->request();
    rig.capture.deliver(QVector<qint16>(160, 1));
    rig.listener->stop();
    rig.capture.deliver(QVector<qint16>(160, 1)); // the stream is gone with stop()
    QCOMPARE(request->received(), 160u);
}

void TestCapturing::streamStops()
{
    ListenerRig rig;
    QVERIFY(rig.running());
    const auto record = rig.capture.last();
    std::thread service([&rig] {
        rig.capture.reportStop(Failure{QStringLiteral("The audio service went away."), 32});
    });
    service.join();
    QTRY_COMPARE_WITH_TIMEOUT(rig.failures.size(), 1, 5000);
    QCOMPARE(rig.failures, QStringList{"The audio service went away."});
    QVERIFY(!rig.offMainThread);
    // Nothing else changes until the owner stops.
    QVERIFY(rig.listener->active());
    QVERIFY(record->alive);
    QCOMPARE(record->stopsNow, 0);
    QCOMPARE(rig.listener->generation(), 1);
}

void TestCapturing::streamStopsAfterStop()
{
    ListenerRig rig;
    QVERIFY(rig.running());
    // Reported before stop() but delivered after it, and reported after it: both dropped.
    rig.capture.reportStop(Failure{QStringLiteral("Gone."), 1});
    rig.listener->stop();
    rig.capture.reportStop(Failure{QStringLiteral("Gone again."), 1});
    // Gives the posted reports their chance to arrive. Without it failures would be empty just
    // because nothing had been delivered yet.
    runPostedWork();
    QVERIFY(rig.failures.isEmpty());

    // And after the Listener itself is gone.
    ListenerRig other;
    QVERIFY(other.running());
    other.capture.reportStop(Failure{QStringLiteral("Gone."), 1});
    // Here the owner lets go without calling stop() while the report is still under way.
    other.listener.reset();
    runPostedWork();
    QVERIFY(other.failures.isEmpty());
}

void TestCapturing::stopTwice()
{
    ListenerRig rig;
    const auto recognizer = rig.running();
    QVERIFY(recognizer);
    const auto record = rig.capture.last();
    rig.listener->stop();
    rig.listener->stop();
    QCOMPARE(recognizer->last()->cancels(), 2); // the field keeps the task
    QCOMPARE(recognizer->tasks().size(), 1u);
    QCOMPARE(record->stopsNow, 1);
    QCOMPARE(record->stops, 0);
    QVERIFY(!record->alive);
    QVERIFY(!rig.listener->active());
    QCOMPARE(rig.listener->generation(), 1);
}

void TestCapturing::startAfterStop()
{
    ListenerRig rig;
    rig.speech.add(QStringLiteral("en-US"));
    // A stop that comes before the start is remembered: the start returns without an error and
    // never looks for a recognizer, although en-US is there.
    rig.listener->stop();
    rig.begin();
    QTRY_VERIFY_WITH_TIMEOUT(rig.started->returned, 5000);
    QVERIFY(!rig.started->error);
    QCOMPARE(rig.speech.preparations, 1);
    QVERIFY(rig.speech.asked.isEmpty());
    QVERIFY(rig.capture.streams().empty());
    QVERIFY(rig.failures.isEmpty());
}

// The level meter's values: one per fifth of a second of audio, by its mean power, 0 for
// silence and for anything below -60 dB of full scale.
void TestCapturing::level_data()
{
    QTest::addColumn<int>("amplitude");
    QTest::addColumn<double>("expected");
    QTest::newRow("silence") << 0 << 0.0;
    // 20 of 32768 is about -64 dB, which lies under the floor and is cut to 0.
    QTest::newRow("below the floor") << 20 << 0.0;
    // A square wave's power is its amplitude squared: -20 dB of full scale shows at 2/3.
    QTest::newRow("-20 dB") << 3277 << 2.0 / 3;
    // The scale is linear in dB from -60 to 0: 16423 is about half of full scale, or -6 dB, and
    // (60 - 6) / 60 = 0.9.
    QTest::newRow("-6 dB") << 16423 << 0.9;
    QTest::newRow("full scale") << 32767 << 1.0;
}

void TestCapturing::level()
{
    QFETCH(int, amplitude);
    QFETCH(double, expected);
    ListenerRig rig;
    QList<double> levels;
    QObject::connect(rig.listener.get(), &Listener::level,
                     [&levels](double value) { levels.append(value); });
    QVERIFY(rig.running());

    // A square wave in buffers of 10 ms: a value after the 20th, none before.
    QVector<qint16> buffer(160);
    for (qsizetype i = 0; i < buffer.size(); ++i)
        buffer[i] = qint16(i % 2 ? amplitude : -amplitude);
    for (int buffers = 0; buffers < 19; ++buffers)
        rig.capture.deliver(buffer);
    QVERIFY(levels.isEmpty());
    rig.capture.deliver(buffer);
    QCOMPARE(levels.size(), 1);
    QVERIFY2(qAbs(levels.first() - expected) < 0.005, qPrintable(QString::number(levels.first())));
    // A buffer that completes windows gives the latest; what is left over starts the next.
    rig.capture.deliver(QVector<qint16>(3200 * 2 + 100, qint16(amplitude)));
    QCOMPARE(levels.size(), 2);
    rig.capture.deliver(QVector<qint16>(3099, qint16(amplitude)));
    QCOMPARE(levels.size(), 2);
    rig.capture.deliver(QVector<qint16>(1, qint16(amplitude)));
    QCOMPARE(levels.size(), 3);

    // Nothing after stop().
    rig.listener->stop();
    rig.capture.deliver(QVector<qint16>(3200, qint16(amplitude)));
    QCOMPARE(levels.size(), 3);
}

// When no stream feeds the capture, no buffers come at all: the level drops to 0 at once.
void TestCapturing::levelFallsSilentWithoutAFeed()
{
    ListenerRig rig;
    QList<double> levels;
    QObject::connect(rig.listener.get(), &Listener::level,
                     [&levels](double value) { levels.append(value); });
    QVERIFY(rig.running());
    rig.capture.deliver(QVector<qint16>(3200, 8000));
    QCOMPARE(levels.size(), 1);
    QVERIFY(levels.last() > 0.5);
    rig.capture.deliver(QVector<qint16>(3000, 8000));
    rig.capture.feed(false);
    QCOMPARE(levels.size(), 2);
    QCOMPARE(levels.last(), 0.0);
    // The window begun before the pause does not count afterwards.
    rig.capture.feed(true);
    rig.capture.deliver(QVector<qint16>(200, 8000));
    QCOMPARE(levels.size(), 2);
}

// Samples the capture lost are added up and told each time more are lost; the audio that came
// still goes to the recognizer, and nothing is told after stop().
void TestCapturing::lostAudio()
{
    ListenerRig rig;
    QList<qint64> lost;
    QObject::connect(rig.listener.get(), &Listener::lost,
                     [&lost](qint64 samples) { lost.append(samples); });
    const auto recognizer = rig.running();
    QVERIFY(recognizer);
    const auto request = recognizer->last()->request();
    rig.capture.deliver(Chunk{QVector<qint16>(160, 1), 800});
    rig.capture.deliver(Chunk{QVector<qint16>(160, 1), 0});
    rig.capture.deliver(Chunk{QVector<qint16>(160, 1), 400});
    QCOMPARE(lost, (QList<qint64>{800, 1200}));
    QCOMPARE(request->received(), 480u);
    QVERIFY(rig.failures.isEmpty());
    QVERIFY(rig.listener->active());
    rig.listener->stop();
    rig.capture.deliver(Chunk{QVector<qint16>(160, 1), 400});
    QCOMPARE(lost.size(), 2);
}

QTEST_GUILESS_MAIN(TestCapturing)
#include "test_capturing.moc"
