#include "listenerrig.h"

#include <QTest>
#include <thread>

// The Listener's recognition tasks: results in order and across renewals, from other threads,
// after a stop or a release, a stop from inside an update, and the requests it makes.
class TestRecognitionTasks : public QObject {
    Q_OBJECT
private slots:
    void sequences_data();
    void sequences();
    void threadResults();
    void postedResultAfterStop();
    void renewalAfterStop();
    void workAfterRelease();
    void stopInsideUpdate();
    void requests();
};

// Scripts for the current task: "partial T", "final T", "error C" (a decoding failure described
// as "Error C"), "nospeech" (a task that heard no words), "both T C" (a non-final result and a
// decoding failure in one call), "finalboth T C", "late T" (the task before the current one
// reports), "renew" (wait for the next task). `generations` holds `generation` after each step.
void TestRecognitionTasks::sequences_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("updates");
    QTest::addColumn<QStringList>("failures");
    QTest::addColumn<QList<qint64>>("generations");
    QTest::addColumn<qint64>("counted");

    QTest::newRow("worked sequence")
        << QStringList{"partial A", "partial AB", "final ABC", "renew", "nospeech", "renew"}
        << QStringList{"A|0", "AB|0", "ABC|1", "|1"} << QStringList{}
        << QList<qint64>{1, 1, 2, 3, 4, 5} << qint64(0);

    QStringList quiet;
    QStringList closes;
    QList<qint64> steps;
    for (int i = 0; i < 6; ++i) {
        quiet << "nospeech"
              << "renew";
        closes << "|1";
        steps << 2 * i + 2 << 2 * i + 3;
    }
    QTest::newRow("no speech never gives up")
        << quiet << closes << QStringList{} << steps << qint64(0);

    QTest::newRow("a result between three and three")
        << QStringList{"error 7", "renew", "error 7", "renew", "error 7", "renew", "partial X",
                       "error 7", "renew", "error 7", "renew", "error 7", "renew"}
        << QStringList{"|1", "|1", "|1", "X|0", "|1", "|1", "|1"} << QStringList{}
        << QList<qint64>{2, 3, 4, 5, 6, 7, 7, 8, 9, 10, 11, 12, 13} << qint64(3);

    QTest::newRow("fourth counted failure gives up")
        << QStringList{"error 7", "renew", "error 8", "renew", "error 9", "renew", "error 10"}
        << QStringList{"|1", "|1", "|1"} << QStringList{"Error 10"}
        << QList<qint64>{2, 3, 4, 5, 6, 7, 7} << qint64(4);

    QTest::newRow("no speech neither counts nor resets")
        << QStringList{"error 7", "renew",   "nospeech", "renew",  "error 7",
                       "renew",   "error 7", "renew",    "error 7"}
        << QStringList{"|1", "|1", "|1", "|1"} << QStringList{"Error 7"}
        << QList<qint64>{2, 3, 4, 5, 6, 7, 8, 9, 9} << qint64(4);

    QTest::newRow("result and error in one call")
        << QStringList{"both A 7", "renew"} << QStringList{"A|0", "|1"} << QStringList{}
        << QList<qint64>{2, 3} << qint64(1);

    QTest::newRow("final result and error in one call")
        << QStringList{"finalboth A 7", "renew"} << QStringList{"A|1"} << QStringList{}
        << QList<qint64>{2, 3} << qint64(1);

    QTest::newRow("late result of a cancelled task")
        << QStringList{"final A", "renew", "late B", "partial C"} << QStringList{"A|1", "C|0"}
        << QStringList{} << QList<qint64>{2, 3, 3, 3} << qint64(0);

    QTest::newRow("result of an ended task before renewal")
        << QStringList{"final A", "partial B", "error 7", "renew", "partial C"}
        << QStringList{"A|1", "C|0"} << QStringList{} << QList<qint64>{2, 2, 2, 3, 3} << qint64(0);
}

void TestRecognitionTasks::sequences()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, updates);
    QFETCH(QStringList, failures);
    QFETCH(QList<qint64>, generations);
    QFETCH(qint64, counted);

    ListenerRig rig;
    const auto recognizer = rig.running();
    QVERIFY(recognizer);
    QCOMPARE(rig.listener->generation(), 1);
    QCOMPARE(recognizer->tasks().size(), 1u);

    for (qsizetype step = 0; step < script.size(); ++step) {
        const QStringList words = script[step].split(' ');
        const QString& verb = words[0];
        const auto task = recognizer->last();
        if (verb == "renew") {
            const std::size_t before = recognizer->tasks().size();
            QTRY_COMPARE_WITH_TIMEOUT(recognizer->tasks().size(), before + 1, 5000);
            QVERIFY(task->cancelled()); // the ended task is cancelled by renew()
        } else if (verb == "partial") {
            task->partial(words[1]);
        } else if (verb == "final") {
            task->complete(words[1]);
        } else if (verb == "error") {
            task->fail(SpeechError::decodeFailed, "Error " + words[1]);
        } else if (verb == "nospeech") {
            task->fail(SpeechError::noSpeech, QStringLiteral("No speech detected"));
        } else if (verb == "both" || verb == "finalboth") {
            task->report(Recognition{words[1], verb == "finalboth"},
                         SpeechFailure{SpeechError::decodeFailed, "Error " + words[2]});
        } else if (verb == "late") {
            const auto& tasks = recognizer->tasks();
            QVERIFY(tasks.size() >= 2);
            tasks[tasks.size() - 2]->complete(words[1]);
        } else {
            QFAIL(qPrintable("unknown step " + script[step]));
        }
        runPostedWork();
        QVERIFY2(rig.listener->generation() == generations[step],
                 qPrintable(QStringLiteral("step %1 (%2): generation %3")
                                .arg(step)
                                .arg(script[step])
                                .arg(rig.listener->generation())));
    }

    const std::size_t tasks = recognizer->tasks().size();
    if (!failures.isEmpty()) {
        // Given up: no renewal follows, however long we wait.
        QTest::qWait(int(Listener::gap.count()) * 3);
        QCOMPARE(recognizer->tasks().size(), tasks);
    }
    QCOMPARE(rig.updates, updates);
    QCOMPARE(rig.failures, failures);
    QCOMPARE(rig.listener->failures(), counted);
    QVERIFY(rig.listener->active());
    QVERIFY(!rig.offMainThread);
    QCOMPARE(rig.started->error.has_value(), false);
}

void TestRecognitionTasks::threadResults()
{
    ListenerRig rig;
    const auto recognizer = rig.running();
    QVERIFY(recognizer);
    const auto task = recognizer->last();
    // The lambda copies the task pointer, so the worker shares ownership of the task while it
    // reports.
    std::thread worker([task] {
        task->partial(QStringLiteral("What"));
        task->partial(QStringLiteral("What happens"));
        task->complete(QStringLiteral("What happens if"));
    });
    // The main thread is blocked here, so no update can be delivered on it until the wait below
    // runs the event loop. By then all three reports have been made and must come out in order.
    worker.join();
    QTRY_COMPARE_WITH_TIMEOUT(rig.updates.size(), 3, 5000);
    QCOMPARE(rig.updates, (QStringList{"What|0", "What happens|0", "What happens if|1"}));
    QVERIFY(!rig.offMainThread);
    QTRY_COMPARE_WITH_TIMEOUT(recognizer->tasks().size(), 2u, 5000);
    QCOMPARE(rig.listener->generation(), 3);
}

void TestRecognitionTasks::postedResultAfterStop()
{
    ListenerRig rig;
    const auto recognizer = rig.running();
    QVERIFY(recognizer);
    recognizer->last()->partial(QStringLiteral("posted"));
    recognizer->last()->fail(SpeechError::decodeFailed);
    rig.listener->stop();
    runPostedWork();
    QVERIFY(rig.updates.isEmpty());
    QVERIFY(rig.failures.isEmpty());
    QCOMPARE(rig.listener->generation(), 1);
    QCOMPARE(rig.listener->failures(), 0);
}

void TestRecognitionTasks::renewalAfterStop()
{
    ListenerRig rig;
    const auto recognizer = rig.running();
    QVERIFY(recognizer);
    recognizer->last()->complete(QStringLiteral("Done"));
    runPostedWork();
    QCOMPARE(rig.listener->generation(), 2); // the renewal timer is pending
    rig.listener->stop();
    QTest::qWait(int(Listener::gap.count()) * 3);
    QCOMPARE(recognizer->tasks().size(), 1u);
    QCOMPARE(rig.listener->generation(), 2);
    QCOMPARE(rig.updates, QStringList{"Done|1"});
}

void TestRecognitionTasks::workAfterRelease()
{
    // The owner lets the Listener go with work still queued: a posted result, then a renewal
    // timer. Both must do nothing.
    ListenerRig rig;
    const auto recognizer = rig.running();
    QVERIFY(recognizer);
    const auto task = recognizer->last();
    task->partial(QStringLiteral("posted"));
    rig.listener.reset();
    runPostedWork();
    QVERIFY(rig.updates.isEmpty());
    QVERIFY(task->cancelled()); // a Listener let go still lets go of its task

    ListenerRig other;
    const auto second = other.running();
    QVERIFY(second);
    second->last()->complete(QStringLiteral("Done"));
    runPostedWork();
    QCOMPARE(other.listener->generation(), 2); // the renewal timer is pending
    other.listener.reset();
    QTest::qWait(int(Listener::gap.count()) * 3);
    QCOMPARE(second->tasks().size(), 1u);
    QCOMPARE(other.updates, QStringList{"Done|1"});
}

void TestRecognitionTasks::stopInsideUpdate()
{
    // An owner that stops on the first text hears nothing more, not even the closing update.
    ListenerRig rig;
    const auto recognizer = rig.running();
    QVERIFY(recognizer);
    // After the rig's own connection, which writes the text down.
    QObject::connect(rig.listener.get(), &Listener::update, [&rig] { rig.listener->stop(); });
    recognizer->last()->report(Recognition{QStringLiteral("A"), false},
                               SpeechFailure{SpeechError::decodeFailed, "Error 7"});
    runPostedWork();
    QCOMPARE(rig.updates, QStringList{"A|0"});
    QTest::qWait(int(Listener::gap.count()) * 2);
    QCOMPARE(recognizer->tasks().size(), 1u);
}

void TestRecognitionTasks::requests()
{
    ListenerRig rig;
    const auto recognizer = rig.running();
    QVERIFY(recognizer);
    const auto request = recognizer->last()->request();
    QVERIFY(request);
    rig.capture.deliver(QVector<qint16>(160, 1)); // the Listener's request is the task's
    QCOMPARE(request->received(), 160u);
    QVERIFY(request->reportsHypotheses);
    QCOMPARE(request->contextualStrings,
             (QStringList{"Project", "Studio", "collateral", "art direction", "typography"}));

    recognizer->last()->complete(QStringLiteral("One"));
    QTRY_COMPARE_WITH_TIMEOUT(recognizer->tasks().size(), 2u, 5000);
    QVERIFY(recognizer->last()->request() != request); // a fresh request for every task
    rig.capture.deliver(QVector<qint16>(160, 1));
    // The fresh request takes what the ended one held, then what comes now.
    QCOMPARE(recognizer->last()->request()->received(), 320u);
    QCOMPARE(request->received(), 160u);
    rig.listener->stop(); // the Listener's task is the latest
    QVERIFY(recognizer->last()->cancelled());
}

QTEST_GUILESS_MAIN(TestRecognitionTasks)
#include "test_recognitiontasks.moc"
