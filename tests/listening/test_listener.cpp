// A test without a GUI: keep QtTest's GUI helpers (and X11's own `Display`) out.
#undef QT_GUI_LIB

#include "doubles/scriptedcapture.h"
#include "doubles/scriptedspeech.h"
#include "listening/listener.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <memory>
#include <thread>

namespace {

// Both constants have static lifetime, so the coroutine started by run() can still refer to them
// after begin() has returned. configuration() compares them with the filter the capture service
// received.
const App meeting{4242, QStringLiteral("Zoom Workplace")};
const DisplayHandle server{QStringLiteral("pipewire-0")};

// What start() returned, once it has.
struct Started {
    // Set after `error`, so a test that has waited for this flag can read the error at once.
    bool returned = false;
    // Empty covers more than success: a start() cut short by stop(), a refused permission and a
    // missing recognizer also leave it empty. The last two are reported through `failed` instead,
    // while capture problems come back here.
    std::optional<Failure> error;
};

// Both pointers are taken by value so that they live in the coroutine frame, which goes on after
// begin() drops the returned task. The result can then be written even if the caller is no longer
// waiting in begin().
QCoro::Task<> run(std::shared_ptr<Listener> listener, std::shared_ptr<Started> started)
{
    // The Listener is not kept alive by this wait, as the owner's own coroutine does not.
    QCoro::Task<std::optional<Failure>> task = listener->start(meeting, server);
    // start() has already run up to its first suspension here. With this reference gone, a test
    // that resets rig.listener can find out what happens when the owner lets go in the middle of a
    // start.
    listener.reset();
    started->error = co_await std::move(task);
    started->returned = true;
}

// A Listener on scripted services, with everything it reports written down.
struct Rig {
    // The services are declared before the Listener because it is built from them; members are
    // constructed in this order and destroyed in reverse, so both outlive the Rig's own reference
    // to it.
    ScriptedSpeech speech;
    ScriptedCapture capture;
    std::shared_ptr<Listener> listener = std::make_shared<Listener>(speech, capture);
    std::shared_ptr<Started> started = std::make_shared<Started>();
    // "text|1" for update(text, true), "text|0" for update(text, false).
    QStringList updates;
    // Messages from the `failed` callback, in order of arrival. An error returned by start() does
    // not land here but in started->error.
    QStringList failures;
    // Sticky: one callback on a wrong thread keeps it true for the rest of the test, so a single
    // check at the end is enough.
    bool offMainThread = false;

    // The callbacks capture `this`, so a Rig must stay where it was built: a copy or a move would
    // leave them writing to the old object.
    Rig()
    {
        listener->update = [this](const QString& text, bool isFinal) {
            offMainThread |= QThread::currentThread() != qApp->thread();
            updates.append(text + (isFinal ? QStringLiteral("|1") : QStringLiteral("|0")));
        };
        listener->failed = [this](const QString& message) {
            offMainThread |= QThread::currentThread() != qApp->thread();
            failures.append(message);
        };
    }

    // Returns at the first point where start() has to wait. The discarded task does not cancel the
    // coroutine; its progress is seen through `started`.
    void begin() { run(listener, started); }

    // Starts with an en-US recognizer and waits until the first task runs.
    std::shared_ptr<ScriptedRecognizer> running()
    {
        auto recognizer = speech.add(QStringLiteral("en-US"));
        begin();
        // Spins the event loop until start() has returned. A timeout gives null, which the tests
        // check with QVERIFY; that macro leaves through a plain return and so cannot be used in a
        // function with a result.
        if (!QTest::qWaitFor([&] { return started->returned; }, 5000))
            return nullptr;
        return recognizer;
    }
};

// Lets posted work (results, stop reports) run; timers are not waited for.
void settle()
{
    // Delivers the queued calls first, then lets the loop do one more pass. A timer that is
    // already due may fire in that pass, so checks made between a task's end and its renewal rely
    // on the gap not having run out yet.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QCoreApplication::processEvents();
}

} // namespace

// Checks the Listener against scripted speech and capture services: which texts and failures reach
// the owner, when tasks are renewed, and what stop() or releasing the object cuts off. The class
// has no state of its own; each test builds a fresh Rig, starts it, feeds events through the
// doubles and then inspects both the Rig's records and the doubles. Results are posted to the main
// thread, so a test has to run the event loop, with settle() or a QTRY macro, before it looks for
// them. QtTest runs the slots in order and pairs a slot ending in _data with the test of the same
// name.
class TestListener : public QObject {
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

    void stopWhileAuthorizing();
    void stopWhileAuthorizingAndReleased();
    void denied_data();
    void denied();
    void locales_data();
    void locales();

    void configuration();
    void stopWhileCapturing_data();
    void stopWhileCapturing();
    void outputFails();
    void captureFails();
    void buffersBeforeRenewal();
    void buffersBetweenTasks();
    void buffersAfterStop();
    void buffersDropped_data();
    void buffersDropped();
    void streamStops();
    void streamStopsAfterStop();
    void stopTwice();
    void startAfterStop();
};

// Scripts for the current task: "partial T", "final T", "error C", "both T C" (a non-final result
// and an error in one call), "finalboth T C", "late T" (the task before the current one reports),
// "renew" (wait for the next task). `generations` holds `generation` after each step.
void TestListener::sequences_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("updates");
    QTest::addColumn<QStringList>("failures");
    QTest::addColumn<QList<qint64>>("generations");
    // The value failures() must have at the end of the script: errors since the last result,
    // leaving out code 1110.
    QTest::addColumn<qint64>("counted");

    // The generation moves twice per cycle, once when a task ends and once when the next begins.
    // Here the partials leave it at 1, the final makes it 2, the renewal 3, the silent error 4 and
    // the last renewal 5. The final text closes its own utterance, whereas the error needs an
    // empty closing update.
    QTest::newRow("worked sequence")
        << QStringList{"partial A", "partial AB", "final ABC", "renew", "error 1110", "renew"}
        << QStringList{"A|0", "AB|0", "ABC|1", "|1"} << QStringList{}
        << QList<qint64>{1, 1, 2, 3, 4, 5} << qint64(0);

    QStringList quiet;
    QStringList closes;
    QList<qint64> steps;
    // Six rounds, well past the four counted failures that would end the session. Round i ends its
    // task at generation 2i+2 and renews at 2i+3, so the first gives 2 and 3 and the last 12 and
    // 13.
    for (int i = 0; i < 6; ++i) {
        quiet << "error 1110"
              << "renew";
        closes << "|1";
        steps << 2 * i + 2 << 2 * i + 3;
    }
    QTest::newRow("no speech never gives up")
        << quiet << closes << QStringList{} << steps << qint64(0);

    // Six errors in all, but the partial X puts the count back to zero after the third, so the
    // script ends with 3 counted and still renewing. X itself leaves the generation at 7, which is
    // why 7 appears twice.
    QTest::newRow("a result between three and three")
        << QStringList{"error 7", "renew", "error 7", "renew", "error 7", "renew", "partial X",
                       "error 7", "renew", "error 7", "renew", "error 7", "renew"}
        << QStringList{"|1", "|1", "|1", "X|0", "|1", "|1", "|1"} << QStringList{}
        << QList<qint64>{2, 3, 4, 5, 6, 7, 7, 8, 9, 10, 11, 12, 13} << qint64(3);

    // Three errors are each followed by a renewal and a closing update. The fourth brings its
    // message to `failed` instead, with no closing update, and the generation stays at 7 because
    // the task is not ended for a renewal.
    QTest::newRow("fourth counted failure gives up")
        << QStringList{"error 7", "renew", "error 8", "renew", "error 9", "renew", "error 10"}
        << QStringList{"|1", "|1", "|1"} << QStringList{"Error 10"}
        << QList<qint64>{2, 3, 4, 5, 6, 7, 7} << qint64(4);

    // The 1110 in second place is skipped by the count but does not clear it: the four errors with
    // code 7 still add up to 4 and end the session. If it reset the count, the total would be 3
    // and no failure would be reported.
    QTest::newRow("no speech neither counts nor resets")
        << QStringList{"error 7", "renew",   "error 1110", "renew",  "error 7",
                       "renew",   "error 7", "renew",      "error 7"}
        << QStringList{"|1", "|1", "|1", "|1"} << QStringList{"Error 7"}
        << QList<qint64>{2, 3, 4, 5, 6, 7, 8, 9, 9} << qint64(4);

    // The result is handled before the error: A clears the count, then the error raises it to 1
    // and closes the open text with an empty final update.
    QTest::newRow("result and error in one call")
        << QStringList{"both A 7", "renew"} << QStringList{"A|0", "|1"} << QStringList{}
        << QList<qint64>{2, 3} << qint64(1);

    // As the final text has already closed the utterance, the error adds no second closing update,
    // yet it is still counted.
    QTest::newRow("final result and error in one call")
        << QStringList{"finalboth A 7", "renew"} << QStringList{"A|1"} << QStringList{}
        << QList<qint64>{2, 3} << qint64(1);

    // B comes from the first task while the second is running. It must neither show up in the
    // updates nor move the generation from 3, or old text would be mixed into the new utterance.
    QTest::newRow("late result of a cancelled task")
        << QStringList{"final A", "renew", "late B", "partial C"} << QStringList{"A|1", "C|0"}
        << QStringList{} << QList<qint64>{2, 3, 3, 3} << qint64(0);

    // Once the final has moved the generation to 2, the same task can still report during the gap.
    // Both the partial and the error are dropped, so the count stays 0 and only one renewal is
    // scheduled.
    QTest::newRow("result of an ended task before renewal")
        << QStringList{"final A", "partial B", "error 7", "renew", "partial C"}
        << QStringList{"A|1", "C|0"} << QStringList{} << QList<qint64>{2, 2, 2, 3, 3} << qint64(0);
}

// Plays a script against the current task and checks the generation after each step, then the
// collected updates and failures at the end. `generations` must hold one entry per step, since it
// is indexed by the step number.
void TestListener::sequences()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, updates);
    QFETCH(QStringList, failures);
    QFETCH(QList<qint64>, generations);
    QFETCH(qint64, counted);

    Rig rig;
    const auto recognizer = rig.running();
    QVERIFY(recognizer);
    QCOMPARE(rig.listener->generation(), 1);
    QCOMPARE(recognizer->tasks().size(), 1u);

    for (qsizetype step = 0; step < script.size(); ++step) {
        // Words are split at single spaces, so a text in a script has to be one word.
        const QStringList words = script[step].split(' ');
        const QString& verb = words[0];
        // Taken before the step runs: for "renew" this is the task that has ended, not the one
        // that replaces it.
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
            task->fail(words[1].toInt(), "Error " + words[1]);
        } else if (verb == "both" || verb == "finalboth") {
            task->report(Recognition{words[1], verb == "finalboth"},
                         Failure{"Error " + words[2], words[2].toInt()});
        } else if (verb == "late") {
            // The last entry is the running task, so the one before it is its predecessor. At
            // least one "renew" must come earlier in the script.
            const auto& tasks = recognizer->tasks();
            QVERIFY(tasks.size() >= 2);
            tasks[tasks.size() - 2]->complete(words[1]);
        } else {
            QFAIL(qPrintable("unknown step " + script[step]));
        }
        settle();
        // The step and the actual value go into the message because a plain comparison would not
        // tell which step of a long script went wrong.
        QVERIFY2(rig.listener->generation() == generations[step],
                 qPrintable(QStringLiteral("step %1 (%2): generation %3")
                                .arg(step)
                                .arg(script[step])
                                .arg(rig.listener->generation())));
    }

    // Counted after the last step, to show that a session which has given up starts no further
    // task during three full gaps.
    const std::size_t tasks = recognizer->tasks().size();
    if (!failures.isEmpty()) {
        // Given up: no renewal follows, however long we wait.
        QTest::qWait(int(Listener::gap.count()) * 3);
        QCOMPARE(recognizer->tasks().size(), tasks);
    }
    QCOMPARE(rig.updates, updates);
    QCOMPARE(rig.failures, failures);
    QCOMPARE(rig.listener->failures(), counted);
    // Holds for the scripts that give up as well: running out of attempts does not deactivate the
    // Listener, that is left to stop().
    QVERIFY(rig.listener->active());
    QVERIFY(!rig.offMainThread);
    QCOMPARE(rig.started->error.has_value(), false);
}

// Results reported from a foreign thread must reach the owner on the main thread and in their
// original order.
void TestListener::threadResults()
{
    Rig rig;
    const auto recognizer = rig.running();
    QVERIFY(recognizer);
    const auto task = recognizer->last();
    std::thread worker([task] {
        task->partial(QStringLiteral("What"));
        task->partial(QStringLiteral("What happens"));
        task->complete(QStringLiteral("What happens if"));
    });
    // Joining blocks the main thread, so the three reports are made before the event loop runs
    // again. Waiting for the updates then shows that they were queued rather than lost.
    worker.join();
    QTRY_COMPARE_WITH_TIMEOUT(rig.updates.size(), 3, 5000);
    QCOMPARE(rig.updates, (QStringList{"What|0", "What happens|0", "What happens if|1"}));
    QVERIFY(!rig.offMainThread);
    QTRY_COMPARE_WITH_TIMEOUT(recognizer->tasks().size(), 2u, 5000);
    // One for the first task, two when it completed, three for its successor.
    QCOMPARE(rig.listener->generation(), 3);
}

// A result is checked when it is delivered, not just when it is reported: both reports are queued
// before stop(), and neither may have an effect, not even on the failure count.
void TestListener::postedResultAfterStop()
{
    Rig rig;
    const auto recognizer = rig.running();
    QVERIFY(recognizer);
    recognizer->last()->partial(QStringLiteral("posted"));
    recognizer->last()->fail(7);
    rig.listener->stop();
    settle();
    QVERIFY(rig.updates.isEmpty());
    QVERIFY(rig.failures.isEmpty());
    QCOMPARE(rig.listener->generation(), 1);
    QCOMPARE(rig.listener->failures(), 0);
}

// stop() has to defuse a renewal that is already scheduled. Waiting three gaps gives the timer
// time to fire; the task count and the generation of 2 show that it did nothing.
void TestListener::renewalAfterStop()
{
    Rig rig;
    const auto recognizer = rig.running();
    QVERIFY(recognizer);
    recognizer->last()->complete(QStringLiteral("Done"));
    settle();
    QCOMPARE(rig.listener->generation(), 2); // the renewal timer is pending
    rig.listener->stop();
    QTest::qWait(int(Listener::gap.count()) * 3);
    QCOMPARE(recognizer->tasks().size(), 1u);
    QCOMPARE(rig.listener->generation(), 2);
    QVERIFY(!rig.listener->request());
    QCOMPARE(rig.updates, QStringList{"Done|1"});
}

void TestListener::workAfterRelease()
{
    // The owner lets the Listener go with work still queued: a posted result, then a renewal
    // timer. Both hold it only weakly and must do nothing.
    Rig rig;
    // By the time running() returns, start() is over and run() has dropped its reference, so the
    // reset below is meant to release the Listener and not just one of several owners.
    const auto recognizer = rig.running();
    QVERIFY(recognizer);
    const auto task = recognizer->last();
    task->partial(QStringLiteral("posted"));
    rig.listener.reset();
    settle();
    QVERIFY(rig.updates.isEmpty());
    QVERIFY(task->cancelled()); // a Listener let go still lets go of its task

    // A second Rig for the timer case, since the first Listener is gone.
    Rig other;
    const auto second = other.running();
    QVERIFY(second);
    second->last()->complete(QStringLiteral("Done"));
    settle();
    QCOMPARE(other.listener->generation(), 2); // the renewal timer is pending
    other.listener.reset();
    QTest::qWait(int(Listener::gap.count()) * 3);
    QCOMPARE(second->tasks().size(), 1u);
    QCOMPARE(other.updates, QStringList{"Done|1"});
}

void TestListener::stopInsideUpdate()
{
    // An owner that stops on the first text hears nothing more, not even the closing update.
    Rig rig;
    const auto recognizer = rig.running();
    QVERIFY(recognizer);
    // Replaces the Rig's own callback, so the thread check is not made in this test.
    rig.listener->update = [&rig](const QString& text, bool isFinal) {
        rig.updates.append(text + (isFinal ? "|1" : "|0"));
        rig.listener->stop();
    };
    // One report with both parts: without the stop, this would yield "A|0", then "|1", and later a
    // second task, as the matching row of sequences_data() shows. The stop between the two halves
    // must suppress everything after the first.
    recognizer->last()->report(Recognition{QStringLiteral("A"), false}, Failure{"Error 7", 7});
    settle();
    QCOMPARE(rig.updates, QStringList{"A|0"});
    QTest::qWait(int(Listener::gap.count()) * 2);
    QCOMPARE(recognizer->tasks().size(), 1u);
}

// Recognition has to stay on the device and deliver partial results, and the Listener's request
// must be the very object handed to the task, because captured audio is appended through it.
void TestListener::requests()
{
    Rig rig;
    const auto recognizer = rig.running();
    QVERIFY(recognizer);
    const auto request = recognizer->last()->request();
    QVERIFY(request);
    QCOMPARE(rig.listener->request(), request);
    QVERIFY(request->requiresOnDeviceRecognition);
    QVERIFY(request->shouldReportPartialResults);
    QCOMPARE(request->contextualStrings,
             (QStringList{"Project", "Studio", "collateral", "art direction", "typography"}));

    recognizer->last()->complete(QStringLiteral("One"));
    QTRY_COMPARE_WITH_TIMEOUT(recognizer->tasks().size(), 2u, 5000);
    QVERIFY(recognizer->last()->request() != request); // a fresh request for every task
    QCOMPARE(rig.listener->request(), recognizer->last()->request());
    QCOMPARE(rig.listener->task(), recognizer->last());
}

void TestListener::stopWhileAuthorizing()
{
    Rig rig;
    rig.speech.hold = true;
    rig.speech.add(QStringLiteral("en-US"));
    rig.begin();
    // No event loop is needed before this check: start() runs straight on until it waits for the
    // answer.
    QVERIFY(rig.speech.pending());
    // The order matters: stopping before the answer makes start() notice, once resumed, that it is
    // no longer wanted. Being authorized must then lead to no recognizer, no stream and no error.
    rig.listener->stop();
    rig.speech.respond(Authorization::authorized);
    QTRY_VERIFY_WITH_TIMEOUT(rig.started->returned, 5000);
    QVERIFY(!rig.started->error);
    QVERIFY(rig.failures.isEmpty());
    QVERIFY(rig.speech.asked.isEmpty()); // no recognizer was chosen
    QVERIFY(rig.capture.streams().empty());
    QVERIFY(!rig.listener->hasRecognizer());
}

void TestListener::stopWhileAuthorizingAndReleased()
{
    // The owner stops and lets go of the Listener before the answer comes.
    Rig rig;
    rig.speech.hold = true;
    rig.begin();
    rig.listener->stop();
    // Together with the reset in run(), this leaves the test without a reference to the Listener.
    // `started` is owned separately, so the end of the coroutine can still be observed.
    rig.listener.reset();
    rig.speech.respond(Authorization::authorized);
    QTRY_VERIFY_WITH_TIMEOUT(rig.started->returned, 5000);
    QVERIFY(!rig.started->error);
    QVERIFY(rig.capture.streams().empty());
}

void TestListener::denied_data()
{
    // The three answers other than authorized must be treated alike.
    QTest::addColumn<Authorization>("answer");
    QTest::newRow("denied") << Authorization::denied;
    QTest::newRow("restricted") << Authorization::restricted;
    QTest::newRow("not determined") << Authorization::notDetermined;
}

void TestListener::denied()
{
    QFETCH(Authorization, answer);
    Rig rig;
    rig.speech.answer = answer;
    // A usable recognizer is on offer, so the failure can only come from the refused permission.
    const auto recognizer = rig.speech.add(QStringLiteral("en-US"));
    rig.begin();
    QTRY_VERIFY_WITH_TIMEOUT(rig.started->returned, 5000);
    QVERIFY(!rig.started->error);
    QCOMPARE(rig.failures, QStringList{Listener::permissionMessage});
    QCOMPARE(Listener::permissionMessage,
             QStringLiteral("Allow Speech Recognition in System Settings \u203A Privacy & "
                            "Security."));
    QVERIFY(rig.speech.asked.isEmpty());
    QVERIFY(recognizer->tasks().empty());
    QVERIFY(rig.capture.streams().empty());
    QVERIFY(!rig.listener->hasRecognizer());
    // A refusal does not stop the Listener, but no task was begun, so the generation is still 0.
    QVERIFY(rig.listener->active());
    QCOMPARE(rig.listener->generation(), 0);
}

// Each recognizer as "locale:supports:available"; `chosen` empty for none.
void TestListener::locales_data()
{
    QTest::addColumn<QStringList>("recognizers");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QStringList>("availabilityAsked");

    QTest::newRow("all usable: the first")
        << QStringList{"en-AU:1:1", "en-US:1:1", "en-GB:1:1"} << "en-AU" << QStringList{"en-AU"};
    // en-AU cannot work on the device and is passed over without a query, en-US is asked and turns
    // out unavailable, en-GB is asked and chosen. Hence two names in the last column.
    QTest::newRow("only en-GB usable") << QStringList{"en-AU:0:1", "en-US:1:0", "en-GB:1:1"}
                                       << "en-GB" << QStringList{"en-US", "en-GB"};
    QTest::newRow("only en-GB exists")
        << QStringList{"en-GB:1:1"} << "en-GB" << QStringList{"en-GB"};
    QTest::newRow("en-AU unavailable, en-US usable")
        << QStringList{"en-AU:1:0", "en-US:1:1", "en-GB:1:1"} << "en-US"
        << QStringList{"en-AU", "en-US"};
    QTest::newRow("not on device is never asked")
        << QStringList{"en-AU:0:1", "en-US:1:1"} << "en-US" << QStringList{"en-US"};
    QTest::newRow("none passes") << QStringList{"en-AU:0:1", "en-US:1:0", "en-GB:0:0"} << ""
                                 << QStringList{"en-US"};
    QTest::newRow("no recognizers") << QStringList{} << "" << QStringList{};
    QTest::newRow("other locales are not candidates")
        << QStringList{"en-IN:1:1", "fr-FR:1:1"} << "" << QStringList{};
}

// Selection has two stages: a recognizer is looked up for each candidate locale, then availability
// is queried in order of preference until one passes.
void TestListener::locales()
{
    QFETCH(QStringList, recognizers);
    QFETCH(QString, chosen);
    QFETCH(QStringList, availabilityAsked);

    Rig rig;
    for (const QString& entry : recognizers) {
        const QStringList parts = entry.split(':');
        rig.speech.add(parts[0], parts[1] == "1", parts[2] == "1");
    }
    rig.begin();
    QTRY_VERIFY_WITH_TIMEOUT(rig.started->returned, 5000);
    QVERIFY(!rig.started->error);
    // The three lookups are made even when the first locale would do; only the availability
    // queries stop early.
    QCOMPARE(rig.speech.asked, (QStringList{"en-AU", "en-US", "en-GB"}));

    QStringList asked;
    // Collected in order of preference, so this shows which recognizers were queried, not the
    // order of the queries.
    for (const QString& locale : Listener::locales) {
        if (const auto recognizer = rig.speech.find(locale);
            recognizer && recognizer->availabilityQueries > 0)
            asked.append(locale);
    }
    QCOMPARE(asked, availabilityAsked);

    if (chosen.isEmpty()) {
        QVERIFY(!rig.listener->hasRecognizer());
        // Like a refused permission, a missing recognizer is reported through `failed` while
        // start() returns no error.
        QCOMPARE(rig.failures, QStringList{Listener::unavailableMessage});
        QCOMPARE(Listener::unavailableMessage,
                 QStringLiteral("On-device English recognition unavailable. Install the English "
                                "speech model (pocketsphinx-en-us), then retry."));
        QVERIFY(rig.capture.streams().empty());
        QCOMPARE(rig.listener->generation(), 0);
    } else {
        QVERIFY(rig.failures.isEmpty());
        QCOMPARE(rig.listener->recognizer()->locale(), chosen);
        QCOMPARE(rig.speech.find(chosen)->tasks().size(), 1u);
        QCOMPARE(rig.capture.streams().size(), 1u);
    }
}

// The stream is limited to the chosen application and display, leaves out this process's own
// sound, and asks for mono audio at 16000 samples per second.
void TestListener::configuration()
{
    Rig rig;
    QVERIFY(rig.running());
    QCOMPARE(rig.capture.streams().size(), 1u);
    const auto record = rig.capture.last();
    QCOMPARE(record->filter.application, meeting);
    QCOMPARE(record->filter.display, server);
    QVERIFY(record->configuration.capturesAudio);
    QVERIFY(record->configuration.excludesCurrentProcessAudio);
    QCOMPARE(record->configuration.sampleRate, 16000);
    QCOMPARE(record->configuration.channelCount, 1);
    QCOMPARE(record->outputs, 1);
    QCOMPARE(record->starts, 1);
    QVERIFY(record->started);
    QVERIFY(rig.listener->hasStream());
    QCOMPARE(rig.listener->generation(), 1);
}

void TestListener::stopWhileCapturing_data()
{
    QTest::addColumn<bool>("startFails");
    QTest::newRow("capture starts") << false;
    QTest::newRow("capture fails to start") << true;
}

// The owner stops while the capture service is still starting. stop() drops the stream at once,
// but start() holds it until the service answers and has to finish the cleanup.
void TestListener::stopWhileCapturing()
{
    QFETCH(bool, startFails);
    Rig rig;
    const auto recognizer = rig.speech.add(QStringLiteral("en-US"));
    rig.capture.holdStart = true;
    rig.begin();
    QTRY_VERIFY_WITH_TIMEOUT(rig.capture.startPending(), 5000);
    const auto record = rig.capture.last();
    QVERIFY(rig.listener->hasStream());

    rig.listener->stop();
    QVERIFY(!rig.listener->hasStream());
    // `stopsNow` counts the stop that stop() makes without waiting, `stops` the one that start()
    // awaits. The two are checked apart because they come from different places.
    QCOMPARE(record->stopsNow, 1);
    QVERIFY(record->alive); // start() still holds it

    if (startFails)
        rig.capture.startFailure = Failure{QStringLiteral("Capture refused."), 3};
    rig.capture.releaseStart();
    QTRY_VERIFY_WITH_TIMEOUT(rig.started->returned, 5000);
    if (startFails) {
        // The service's error is still returned although the owner has stopped. A stream that
        // failed to start needs no second stop, so that count stays 0.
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
    // The stream is released only when the coroutine that held it is done, which may take another
    // turn of the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(!record->alive, 5000);
}

// If the audio output cannot be added, the stream is thrown away before it is started, so the
// owner has nothing to stop. Compare captureFails(), where the stream is kept.
void TestListener::outputFails()
{
    Rig rig;
    const auto recognizer = rig.speech.add(QStringLiteral("en-US"));
    rig.capture.outputFailure = Failure{QStringLiteral("No audio output."), 9};
    rig.begin();
    QTRY_VERIFY_WITH_TIMEOUT(rig.started->returned, 5000);
    QVERIFY(rig.started->error);
    QCOMPARE(rig.started->error->description, QStringLiteral("No audio output."));
    QCOMPARE(rig.started->error->code, 9);
    QVERIFY(!rig.listener->hasStream());
    const auto record = rig.capture.last();
    QCOMPARE(record->outputs, 1);
    QCOMPARE(record->starts, 0);
    QVERIFY(!record->alive); // discarded
    QVERIFY(recognizer->tasks().empty());
    QVERIFY(rig.failures.isEmpty());
}

void TestListener::captureFails()
{
    Rig rig;
    const auto recognizer = rig.speech.add(QStringLiteral("en-US"));
    rig.capture.startFailure = Failure{QStringLiteral("The audio service said no."), 5};
    rig.begin();
    QTRY_VERIFY_WITH_TIMEOUT(rig.started->returned, 5000);
    QVERIFY(rig.started->error);
    QCOMPARE(rig.started->error->description, QStringLiteral("The audio service said no."));
    QVERIFY(rig.listener->hasStream()); // kept until the owner stops
    QVERIFY(recognizer->tasks().empty());
    QVERIFY(rig.failures.isEmpty());
    const auto record = rig.capture.last();
    rig.listener->stop();
    QVERIFY(!rig.listener->hasStream());
    QCOMPARE(record->stopsNow, 1);
    // Here start() is already over, so the Listener held the last reference and the stream goes
    // away within stop() itself.
    QVERIFY(!record->alive);
}

// Capture can deliver audio before the first task exists. The early 1600 samples go nowhere:
// afterwards the request holds just the 800 sent later, not 2400.
void TestListener::buffersBeforeRenewal()
{
    Rig rig;
    const auto recognizer = rig.speech.add(QStringLiteral("en-US"));
    rig.capture.holdStart = true;
    rig.begin();
    QTRY_VERIFY_WITH_TIMEOUT(rig.capture.startPending(), 5000);
    QVERIFY(!rig.listener->request());
    rig.capture.deliver(QVector<qint16>(1600, 100)); // no request yet: dropped
    rig.capture.releaseStart();
    QTRY_VERIFY_WITH_TIMEOUT(rig.started->returned, 5000);
    const auto request = rig.listener->request();
    QVERIFY(request);
    QCOMPARE(request->received(), 0u);
    rig.capture.deliver(QVector<qint16>(800, 100));
    QCOMPARE(request->received(), 800u);
    QCOMPARE(recognizer->last()->request(), request);
}

void TestListener::buffersBetweenTasks()
{
    Rig rig;
    const auto recognizer = rig.running();
    QVERIFY(recognizer);
    // Kept here because the Listener's request is replaced at the renewal, while the test goes on
    // checking the old one.
    const auto ended = recognizer->last()->request();
    recognizer->last()->complete(QStringLiteral("Over"));
    settle();
    // The gap: buffers still go to the ended task's request.
    rig.capture.deliver(QVector<qint16>(320, 7));
    rig.capture.deliver(QVector<qint16>(160, 7));
    // 320 and 160 samples, both sent after the task ended. After the renewal this total must stay
    // put while the next 160 go to the fresh request.
    QCOMPARE(ended->received(), 480u);
    QTRY_COMPARE_WITH_TIMEOUT(recognizer->tasks().size(), 2u, 5000);
    const auto fresh = recognizer->last()->request();
    QVERIFY(fresh != ended);
    rig.capture.deliver(QVector<qint16>(160, 7));
    QCOMPARE(fresh->received(), 160u);
    QCOMPARE(ended->received(), 480u);
}

void TestListener::buffersAfterStop()
{
    Rig rig;
    const auto recognizer = rig.running();
    QVERIFY(recognizer);
    // Held by the test because stop() clears the Listener's own pointer. The count must stay at
    // 160; 320 would mean that the second buffer got through.
    const auto request = recognizer->last()->request();
    rig.capture.deliver(QVector<qint16>(160, 1));
    rig.listener->stop();
    QVERIFY(!rig.listener->request());
    rig.capture.deliver(QVector<qint16>(160, 1)); // the sink outlives the stream
    QCOMPARE(request->received(), 160u);
}

void TestListener::buffersDropped_data()
{
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<std::size_t>("received");
    // The casts give the cell the exact type of its column, which QtTest checks when the row is
    // filled. A buffer counts only if it is both valid and ready.
    QTest::newRow("valid and ready") << true << true << std::size_t(160);
    QTest::newRow("invalid") << false << true << std::size_t(0);
    QTest::newRow("not ready") << true << false << std::size_t(0);
    QTest::newRow("neither") << false << false << std::size_t(0);
}

void TestListener::buffersDropped()
{
    QFETCH(bool, valid);
    QFETCH(bool, ready);
    QFETCH(std::size_t, received);
    Rig rig;
    QVERIFY(rig.running());
    rig.capture.deliver(QVector<qint16>(160, 1), valid, ready);
    QCOMPARE(rig.listener->request()->received(), received);
}

void TestListener::streamStops()
{
    Rig rig;
    QVERIFY(rig.running());
    const auto record = rig.capture.last();
    // Reports from a foreign thread, as in threadResults(); the message must still reach `failed`
    // on the main thread.
    std::thread service([&rig] {
        rig.capture.reportStop(Failure{QStringLiteral("The audio service went away."), 32});
    });
    service.join();
    QTRY_COMPARE_WITH_TIMEOUT(rig.failures.size(), 1, 5000);
    QCOMPARE(rig.failures, QStringList{"The audio service went away."});
    QVERIFY(!rig.offMainThread);
    // Nothing else changes until the owner stops.
    QVERIFY(rig.listener->active());
    QVERIFY(rig.listener->hasStream());
    // Losing the stream is only reported. The Listener neither stops it nor renews the task, so
    // the owner has to call stop() in response.
    QCOMPARE(record->stopsNow, 0);
    QCOMPARE(rig.listener->generation(), 1);
}

void TestListener::streamStopsAfterStop()
{
    Rig rig;
    QVERIFY(rig.running());
    // Reported before stop() but delivered after it, and reported after it: both dropped.
    rig.capture.reportStop(Failure{QStringLiteral("Gone."), 1});
    rig.listener->stop();
    rig.capture.reportStop(Failure{QStringLiteral("Gone again."), 1});
    settle();
    QVERIFY(rig.failures.isEmpty());

    // And after the Listener itself is gone.
    Rig other;
    QVERIFY(other.running());
    other.capture.reportStop(Failure{QStringLiteral("Gone."), 1});
    // Released without a stop() this time, so the queued report finds no Listener rather than an
    // inactive one.
    other.listener.reset();
    settle();
    QVERIFY(other.failures.isEmpty());
}

// A second stop() must do no harm. The stream is dropped by the first call and so stopped once,
// but the task stays in its field and is cancelled again. Stopping leaves the generation at 1 and
// keeps the recognizer.
void TestListener::stopTwice()
{
    Rig rig;
    const auto recognizer = rig.running();
    QVERIFY(recognizer);
    const auto record = rig.capture.last();
    rig.listener->stop();
    rig.listener->stop();
    QCOMPARE(recognizer->last()->cancels(), 2);
    QCOMPARE(rig.listener->task(), recognizer->last()); // the field keeps the task
    QCOMPARE(record->stopsNow, 1);
    QCOMPARE(record->stops, 0);
    QVERIFY(!rig.listener->hasStream());
    QVERIFY(!rig.listener->request());
    QVERIFY(!rig.listener->active());
    QCOMPARE(rig.listener->generation(), 1);
    QVERIFY(rig.listener->hasRecognizer());
}

// stop() is lasting: start() does not make the Listener active again. It still asks for
// authorization once, then returns quietly before looking up a recognizer.
void TestListener::startAfterStop()
{
    Rig rig;
    rig.speech.add(QStringLiteral("en-US"));
    rig.listener->stop();
    rig.begin();
    QTRY_VERIFY_WITH_TIMEOUT(rig.started->returned, 5000);
    QVERIFY(!rig.started->error);
    QCOMPARE(rig.speech.authorizations, 1);
    QVERIFY(rig.speech.asked.isEmpty());
    QVERIFY(rig.capture.streams().empty());
    QVERIFY(rig.failures.isEmpty());
}

// Supplies a main() with a QCoreApplication, whose event loop the posted results and timers need,
// and no GUI. The moc include below is required because a Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestListener)
#include "test_listener.moc"
