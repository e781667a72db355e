/*
 * Runs a Coach against a scripted model and compares the engine states and cards it shows, in
 * order. coach() changes the words at once; after its delay the task shows the guide's cards and
 * label, then, if the model is available, the thinking label, and calls the model. The model's
 * cards replace the guide's only if they pass screening. Each task has its own Cancellation,
 * shared with the model call, and stop(), reset() or another coach() cancels it, after which the
 * task must show nothing more. Steps are therefore timed by waiting for model calls and for tasks
 * to end.
 */
#include "coachfixture.h"
#include "doubles/scriptedmodel.h"

#include <QMetaEnum>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QString later = QStringLiteral("Could you have everything ready by Friday?");
// The guide's cards for the text in `later`, as replaced() expects them.
const Cards timing{QStringLiteral("Let me check our availability before I promise a date."),
                   QStringLiteral("What\u2019s the latest time that would work for you?"),
                   QStringLiteral("Check availability and allow time for approvals.")};
// Differs from `modelled` in all three cards, so the cards left at the end tell which of two calls
// they came from.
const Cards secondModelled{QStringLiteral("Let me see what the calendar allows."),
                           QStringLiteral("Which day matters most to you?"),
                           QStringLiteral("Check the team's other bookings.")};
// Fails screening: a commitment and a price.
const Cards promising{QStringLiteral("We will refund you $200."), QStringLiteral("Is that fine?"),
                      QStringLiteral("Check the refund.")};
// Short names for the expected lists. `local` appears once the model's cards are accepted,
// `failed` when the call fails, and `paused` when a task is stopped while thinking; in the last
// two cases the guide's cards stay.
constexpr Engine thinking = Engine::Thinking;
constexpr Engine local = Engine::Model;
constexpr Engine failed = Engine::Unavailable;
constexpr Engine paused = Engine::Paused;

} // namespace

// The coaching pipeline: the engine state through model calls, stops and resets; replaced and
// cancelled tasks; the Coach going while a task runs.
class TestPipeline : public CoachFixture {
    Q_OBJECT
private slots:
    void engines_data();
    void engines();
    void replaced();
    void abortedRequest();
    void briefAtCall();
    void availableEachRead();
    void immediate();
    void cancelledInNotification_data();
    void cancelledInNotification();
    void destroyedWhileWaiting();
    void destroyedWhileThinking();
};

// Steps: "coach" / "later" (delay 0), "speech" (0.85 s, the question), "called" (wait for the
// next model call), "idle" (wait until no task runs), "stop", "reset", "release", "available"
// and "unavailable".
void TestPipeline::engines_data()
{
    QTest::addColumn<bool>("available");
    QTest::addColumn<QList<ScriptedModel::Reply>>("replies");
    QTest::addColumn<QStringList>("steps");
    // Lists each label shown, in order and with repeats; an empty list means the engine stayed
    // Idle. The cards column holds only what is shown at the end.
    QTest::addColumn<Engines>("engines");
    QTest::addColumn<Cards>("cards");
    QTest::addColumn<int>("calls");

    using Replies = QList<ScriptedModel::Reply>;
    const Replies none;
    // Two flags follow the cards or the Failure. The first holds the reply until release(); the
    // second makes a cancelled request end by itself, so rows that set it need no "release" step.
    const Replies good{{modelled, false, false}};
    const Replies held{{modelled, true, false}};

    QTest::newRow("model unavailable")
        << false << none << QStringList{"coach", "idle"} << Engines{guide} << cancelling << 0;
    QTest::newRow("model cards") << true << good << QStringList{"coach", "idle"}
                                 << Engines{guide, thinking, local} << modelled << 1;
    // Rejected cards are not an error: the label goes back from thinking to the guide, whose cards
    // were never taken away.
    QTest::newRow("screened out") << true << Replies{{promising, false, false}}
                                  << QStringList{"coach", "idle"} << Engines{guide, thinking, guide}
                                  << cancelling << 1;
    QTest::newRow("wrong shape screened out")
        << true << Replies{{Cards{QStringLiteral("Only one"), QString(), QString()}, false, false}}
        << QStringList{"coach", "idle"} << Engines{guide, thinking, guide} << cancelling << 1;
    QTest::newRow("model fails") << true
                                 << Replies{{Failure{QStringLiteral("Connection refused"), 1},
                                             false, false}}
                                 << QStringList{"coach", "idle"} << Engines{guide, thinking, failed}
                                 << cancelling << 1;
    // The label changes at stop(), before the reply is released. The late reply then belongs to a
    // cancelled task and adds neither a label nor cards.
    QTest::newRow("stop while the model works")
        << true << held << QStringList{"coach", "called", "stop", "release", "idle"}
        << Engines{guide, thinking, paused} << cancelling << 1;
    QTest::newRow("stop while the model works, request aborted")
        << true << Replies{{modelled, true, true}} << QStringList{"coach", "called", "stop", "idle"}
        << Engines{guide, thinking, paused} << cancelling << 1;
    // The stop falls within the 0.85 s wait, before even the guide has shown anything.
    QTest::newRow("stop during the wait")
        << true << good << QStringList{"speech", "stop", "idle"} << Engines{} << Cards{} << 0;
    // Only a thinking task is paused. A stop during the wait leaves the label and cards of the
    // task before.
    QTest::newRow("stop during the wait keeps the earlier label")
        << true << good << QStringList{"coach", "idle", "speech", "stop", "idle"}
        << Engines{guide, thinking, local} << modelled << 1;
    QTest::newRow("stop after the guide") << false << none << QStringList{"coach", "idle", "stop"}
                                          << Engines{guide} << cancelling << 0;
    QTest::newRow("stop after the model") << true << good << QStringList{"coach", "idle", "stop"}
                                          << Engines{guide, thinking, local} << modelled << 1;
    // The second stop() finds nothing left to cancel, so `paused` appears once.
    QTest::newRow("stop twice while the model works")
        << true << held << QStringList{"coach", "called", "stop", "stop", "release", "idle"}
        << Engines{guide, thinking, paused} << cancelling << 1;
    QTest::newRow("stop when idle")
        << true << good << QStringList{"stop", "idle"} << Engines{} << Cards{} << 0;
    // reset() first stops the running task, which gives `paused`, then clears the cards and goes
    // to Idle. With no task running, as in the next row, `paused` is left out.
    QTest::newRow("reset while the model works")
        << true << held << QStringList{"coach", "called", "reset", "release", "idle"}
        << Engines{guide, thinking, paused, Engine::Idle} << Cards{} << 1;
    QTest::newRow("reset after the model")
        << true << good << QStringList{"coach", "idle", "reset"}
        << Engines{guide, thinking, local, Engine::Idle} << Cards{} << 1;
    // The first reply is held when `later` replaces its task and is released afterwards. Its cards
    // must not appear: the labels start over with the guide, without `paused`, and the second call
    // supplies the final cards.
    QTest::newRow("coach again while the model works")
        << true << Replies{{modelled, true, false}, {secondModelled, false, false}}
        << QStringList{"coach", "called", "later", "release", "idle"}
        << Engines{guide, thinking, guide, thinking, local} << secondModelled << 2;
    // The second "called" makes sure both calls were made before the failure comes in. Had the
    // replaced task still been able to write, `failed` would stand among the labels.
    QTest::newRow("late failure of a replaced task")
        << true
        << Replies{{Failure{QStringLiteral("Timed out"), 3}, true, false},
                   {secondModelled, false, false}}
        << QStringList{"coach", "called", "later", "called", "release", "idle"}
        << Engines{guide, thinking, guide, thinking, local} << secondModelled << 2;
    // Availability is asked after the wait, not when coach() is called, so a change during the
    // 0.85 s counts. The next row shows the same the other way round.
    QTest::newRow("model becomes available")
        << false << good << QStringList{"speech", "available", "idle"}
        << Engines{guide, thinking, local} << modelled << 1;
    QTest::newRow("model goes away") << true << good << QStringList{"speech", "unavailable", "idle"}
                                     << Engines{guide} << cancelling << 0;
}

void TestPipeline::engines()
{
    QFETCH(bool, available);
    QFETCH(QList<ScriptedModel::Reply>, replies);
    QFETCH(QStringList, steps);
    QFETCH(Engines, engines);
    QFETCH(Cards, cards);
    QFETCH(int, calls);

    m_model->setAvailable(available);
    for (const ScriptedModel::Reply& reply : replies)
        m_model->script(reply);

    // Grows with each "called" step because the model's record of calls is never cleared within a
    // row: in a row with two such steps, the second waits for a size of 2.
    qsizetype expectedCalls = 0;
    for (const QString& step : steps) {
        if (step == u"coach") {
            m_coach->coach(question);
        } else if (step == u"later") {
            m_coach->coach(later);
        } else if (step == u"speech") {
            m_coach->coach(question, 850ms);
        } else if (step == u"called") {
            ++expectedCalls;
            // A reply can be released only once the call that holds it was made, so the rows put
            // "called" before "release".
            QTRY_COMPARE_WITH_TIMEOUT(m_model->calls().size(), expectedCalls, 10000);
        } else if (step == u"idle") {
            QVERIFY(waitForTasks());
        } else if (step == u"stop") {
            m_coach->stop();
        } else if (step == u"reset") {
            m_coach->reset();
        } else if (step == u"release") {
            QVERIFY(m_model->release());
        } else if (step == u"available") {
            m_model->setAvailable(true);
        } else if (step == u"unavailable") {
            m_model->setAvailable(false);
        } else {
            // Ends the row with a failure, so a mistyped step cannot pass unnoticed.
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }
    QCOMPARE(m_engines, engines);
    // The property must agree with the last change announced, or still be Idle if none was.
    QCOMPARE(m_coach->engine(), engines.isEmpty() ? Engine::Idle : engines.last());
    QCOMPARE(m_coach->cards(), cards);
    QCOMPARE(m_model->calls().size(), calls);
    // The model always gets the whole coached text.
    for (const ScriptedModel::Call& call : m_model->calls())
        QVERIFY(call.text == question || call.text == later);
}

// A second coach() before the first wait has ended: only the second text is coached at all.
void TestPipeline::replaced()
{
    m_model->setAvailable(true);
    m_coach->coach(question, 850ms);
    // Keeps the first task's cancellation reachable after the second coach() has put its own in
    // pending().
    const std::shared_ptr<Cancellation> first = m_coach->pending();
    QVERIFY(first);
    QVERIFY(!first->cancelled());
    m_coach->coach(later, 850ms);
    QVERIFY(first->cancelled());
    QVERIFY(m_coach->pending() != first);
    QCOMPARE(m_coach->words(), later);
    QVERIFY(waitForTasks());

    // The first task was cancelled during its wait, so it never reached the model.
    QCOMPARE(m_model->calls().size(), 1);
    QCOMPARE(m_model->calls().first().text, later);
    QCOMPARE(m_engines, (Engines{guide, thinking, local}));
    // The guide's cards for the first text never showed.
    QCOMPARE(m_cards, (QList<Cards>{timing, modelled}));
}

// A cancelled model request that ends at once with its abort failure shows nothing, and the
// cancellation reached the model.
void TestPipeline::abortedRequest()
{
    m_model->script({modelled, true, true});
    m_model->script({secondModelled, false, false});
    m_coach->coach(question);
    QTRY_COMPARE_WITH_TIMEOUT(m_model->calls().size(), 1, 10000);
    // The model's record holds the cancellation that was passed with the call, so the test sees
    // what the model sees.
    const std::shared_ptr<Cancellation> first = m_model->calls().first().cancellation;
    QVERIFY(first);
    QVERIFY(!first->cancelled());

    m_coach->coach(later);
    QVERIFY(first->cancelled());
    // No event loop runs between coach() and this line: cancelling has ended the held request
    // directly.
    QCOMPARE(m_model->held(), 0);
    QVERIFY(waitForTasks());

    QCOMPARE(m_model->calls().size(), 2);
    // The first call ended by its abort, without handing over the scripted cards.
    QVERIFY(!m_model->calls().first().answered);
    QCOMPARE(m_model->calls().last().text, later);
    QVERIFY(!m_model->calls().last().cancellation->cancelled());
    QCOMPARE(m_engines, (Engines{guide, thinking, guide, thinking, local}));
    QCOMPARE(m_coach->cards(), secondModelled);
}

// The notes are read when the model is called, not when coach() was.
void TestPipeline::briefAtCall()
{
    m_coach->setBrief(QStringLiteral("old notes"));
    m_coach->coach(question, 850ms);
    // Falls within the 850 ms wait of the task that is already running. Notes copied when coach()
    // was called would still be the old ones.
    m_coach->setBrief(QStringLiteral("Client: a bakery. Goal: weekend opening."));
    QVERIFY(waitForTasks());
    QCOMPARE(m_model->calls().size(), 1);
    QCOMPARE(m_model->calls().first().brief,
             QStringLiteral("Client: a bakery. Goal: weekend opening."));
}

// `available` asks the model on every read, and the model's change reaches the view.
void TestPipeline::availableEachRead()
{
    QSignalSpy changes(m_coach.get(), &Coach::availableChanged);
    m_model->setAvailable(false);
    QVERIFY(!m_coach->available());
    m_model->setAvailable(true);
    QVERIFY(m_coach->available());
    QCOMPARE(changes.size(), 2);
    // Counted from here, the getter and the property each add one read. A value cached in the
    // Coach would leave the count unchanged.
    const int reads = m_model->reads();
    QVERIFY(m_coach->available());
    QVERIFY(m_coach->property("available").toBool());
    QCOMPARE(m_model->reads(), reads + 2);
}

// With delay 0 only `words` changes during the call; everything else follows once it returned.
void TestPipeline::immediate()
{
    QSignalSpy words(m_coach.get(), &Coach::wordsChanged);
    m_coach->coach(question);
    QCOMPARE(words.size(), 1);
    QCOMPARE(m_coach->words(), question);
    QVERIFY(m_cards.isEmpty());
    QVERIFY(m_engines.isEmpty());
    // Even the availability is not asked before the event loop runs, so a caller never gets a card
    // or engine signal from within its own coach() call.
    QCOMPARE(m_model->reads(), 0);
    QVERIFY(m_model->calls().isEmpty());

    // The third label is the last for this task, and the model's cards are in place by then.
    QTRY_COMPARE_WITH_TIMEOUT(m_engines.size(), 3, 10000);
    QCOMPARE(m_cards, (QList<Cards>{cancelling, modelled}));
    QCOMPARE(m_engines, (Engines{guide, thinking, local}));
}

// A view that reacts to the cards or the label may stop or replace the task right there: from
// then on that task writes nothing and asks the model nothing.
void TestPipeline::cancelledInNotification_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("action");
    QTest::addColumn<Engines>("engines");
    QTest::addColumn<Cards>("cards");
    // The texts the model was asked about, in order; an empty list means the task was cancelled
    // before its call.
    QTest::addColumn<QStringList>("texts");

    // The cards are announced before the label. Stopping at the cards therefore leaves them on
    // show with no label at all.
    QTest::newRow("stop on the guide's cards")
        << "cards"
        << "stop" << Engines{} << cancelling << QStringList{};
    QTest::newRow("stop on the guide's label")
        << "Guide"
        << "stop" << Engines{guide} << cancelling << QStringList{};
    // Thinking is announced before the model is called, so a stop here still prevents the call,
    // though the label becomes `paused`.
    QTest::newRow("stop on thinking")
        << "Thinking"
        << "stop" << Engines{guide, thinking, paused} << cancelling << QStringList{};
    // The first task ends before its label, so the single `guide` belongs to the second task.
    QTest::newRow("coach again on the guide's cards")
        << "cards"
        << "later" << Engines{guide, thinking, local} << modelled << QStringList{later};
    // Here the first task's label was already out: the first `guide` is its own, the second comes
    // from the task for `later`.
    QTest::newRow("coach again on the guide's label")
        << "Guide"
        << "later" << Engines{guide, guide, thinking, local} << modelled << QStringList{later};
    QTest::newRow("reset on thinking")
        << "Thinking"
        << "reset" << Engines{guide, thinking, paused, Engine::Idle} << Cards{} << QStringList{};
}

void TestPipeline::cancelledInNotification()
{
    QFETCH(QString, trigger);
    QFETCH(QString, action);
    QFETCH(Engines, engines);
    QFETCH(Cards, cards);
    QFETCH(QStringList, texts);

    bool done = false;
    auto act = [&] {
        if (done)
            return;
        // Set before the action, because stop() and reset() send signals of their own that lead
        // back here. It also limits "later" to one use: the new task shows cards and labels too,
        // and would otherwise replace itself again and again.
        done = true;
        if (action == u"stop")
            m_coach->stop();
        else if (action == u"reset")
            m_coach->reset();
        else
            m_coach->coach(later);
    };
    // The connections end with this function, like the flag they use.
    QObject scope;
    if (trigger == u"cards")
        connect(m_coach.get(), &Coach::cardsChanged, &scope, act);
    else
        connect(m_coach.get(), &Coach::engineChanged, &scope, [&] {
            // The trigger is the enumerator's name, compared with the state at the moment of the
            // signal.
            if (QMetaEnum::fromType<Engine>().valueToKey(int(m_coach->engine())) == trigger)
                act();
        });

    m_coach->coach(question);
    QVERIFY(waitForTasks());
    // Without this, a row could pass or fail for the wrong reason when its trigger never came.
    QVERIFY(done);
    QCOMPARE(m_engines, engines);
    QCOMPARE(m_coach->cards(), cards);
    QStringList asked;
    for (const ScriptedModel::Call& call : m_model->calls())
        asked.append(call.text);
    QCOMPARE(asked, texts);
}

// Destroying the Coach neither stops nor cancels; a waiting task ends without touching it.
void TestPipeline::destroyedWhileWaiting()
{
    m_coach->coach(question, 850ms);
    // A weak pointer, so that the test does not keep the cancellation alive itself. It expires
    // when the task lets go, which shows that the task has ended.
    const std::weak_ptr<Cancellation> pending = m_coach->pending();
    // Destroys the Coach through the smart pointer; it is not the Coach's own reset(), which would
    // cancel the task.
    m_coach.reset();
    QVERIFY(!pending.expired());
    QVERIFY(!pending.lock()->cancelled());
    QTRY_VERIFY_WITH_TIMEOUT(pending.expired(), 10000);
    // The wait ran out after the Coach was gone, and the task ended without going on to the model.
    QVERIFY(m_model->calls().isEmpty());
}

void TestPipeline::destroyedWhileThinking()
{
    m_model->script({modelled, true, false});
    m_coach->coach(question);
    QTRY_COMPARE_WITH_TIMEOUT(m_model->calls().size(), 1, 10000);
    const std::shared_ptr<Cancellation> pending = m_coach->pending();
    // The task and the model call share one cancellation object, not two that are merely in the
    // same state.
    QCOMPARE(m_model->calls().first().cancellation, pending);
    m_coach.reset();
    QVERIFY(!pending->cancelled());
    QVERIFY(m_model->release());
    // Once the task has ended, only this test and the model's record hold its cancellation.
    QTRY_COMPARE_WITH_TIMEOUT(pending.use_count(), 2, 10000);
    // Nobody cancelled the request, so it ran to its normal end although no Coach was left to show
    // the cards.
    QVERIFY(m_model->calls().first().answered);
}

// Creates an application object without a GUI, enough for the event loop that the delays and waits
// depend on.
QTEST_GUILESS_MAIN(TestPipeline)
#include "test_pipeline.moc"
