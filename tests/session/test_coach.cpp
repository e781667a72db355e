// A test without a GUI: keep QtTest's GUI helpers (and X11's own `Display`) out.
#undef QT_GUI_LIB

#include "base/text.h"
#include "coaching/guide.h"
#include "doubles/scriptedmodel.h"
#include "listening/listener.h"
#include "session/coach.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// The pipeline never lists content or captures; this one only has to exist.
class NoCapture : public Capture {
public:
    QCoro::Task<Outcome<Content>> content() override
    {
        // A call would get an ordinary Failure instead of content, so the stub needs no real
        // screen or audio source.
        co_return Failure{QStringLiteral("Not used here")};
    }
    std::unique_ptr<Stream> stream(const Filter&, const Configuration&,
                                   std::function<void(Failure)>) override
    {
        return nullptr;
    }
};

// The practice guide answers `question` with `cancelling` and `later` with `timing`, so the cards
// on show tell which text was coached.
const QString question = QStringLiteral("What happens if we need to cancel?");
const QString later = QStringLiteral("Could you have everything ready by Friday?");

const Cards cancelling{QStringLiteral("Let me check the booking terms before I confirm any fees."),
                       QStringLiteral("Would another date work for you?"),
                       QStringLiteral("Check the notice period and any costs already incurred.")};
const Cards timing{QStringLiteral("Let me check our availability before I promise a date."),
                   QStringLiteral("What\u2019s the latest time that would work for you?"),
                   QStringLiteral("Check availability and allow time for approvals.")};
// What the guide shows when its window holds no keyword it knows; windows() reaches it by pushing
// "cancel" out of reach.
const Cards fallback{
    QStringLiteral("Let me check what we agreed and get back to you with the options."),
    QStringLiteral("What matters most to you here?"),
    QStringLiteral("Confirm who needs to approve the next step.")};
const Cards modelled{QStringLiteral("Let me look at the terms with you."),
                     QStringLiteral("Which part of the booking worries you most?"),
                     QStringLiteral("Check the cancellation clause.")};
const Cards secondModelled{QStringLiteral("Let me see what the calendar allows."),
                           QStringLiteral("Which day matters most to you?"),
                           QStringLiteral("Check the team's other bookings.")};
// Fails screening: a commitment and a price.
const Cards promising{QStringLiteral("We will refund you $200."), QStringLiteral("Is that fine?"),
                      QStringLiteral("Check the refund.")};

// The labels are spelled out here rather than taken from the Coach, so a changed wording makes the
// tests fail.
const QString guide = QStringLiteral("Practice guide");
const QString thinking = QStringLiteral("Thinking locally\u2026");
const QString local = QStringLiteral("Local model");
const QString failed = QStringLiteral("Practice guide \u00B7 AI unavailable");
const QString paused = QStringLiteral("Paused");

// Decomposed "é": two code points, one user-perceived character.
const QString accent = QStringLiteral("e\u0301");

// Repeats whole pieces, so the result's length in user-perceived characters is known: 200 times
// `accent` is 200 characters but 400 code units.
QString repeated(const QString& piece, int times)
{
    QString result;
    for (int i = 0; i < times; ++i)
        result += piece;
    return result;
}

} // namespace

// The session object's fields, notifications and the coaching pipeline, on a real event loop.
class TestCoach : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void initial();
    void labels_data();
    void labels();
    void replaced();
    void abortedRequest();
    void briefAtCall();
    void availableEachRead();
    void immediate();
    void receive_data();
    void receive();
    void windows();
    void history();
    void notifies_data();
    void notifies();
    void plainFieldsSilent();
    void stopAndReset();
    void cancelledInNotification_data();
    void cancelledInNotification();
    void destroyedWhileWaiting();
    void destroyedWhileThinking();

private:
    // Runs the event loop until every coaching task has ended.
    bool settle();

    // The Coach is built on the model and the capture, so both are declared before it and outlive
    // it even if cleanup() never ran.
    std::unique_ptr<ScriptedModel> m_model;
    std::unique_ptr<NoCapture> m_capture;
    std::unique_ptr<Coach> m_coach;
    // One entry for each notification, so a label assigned twice in a row appears twice and a
    // skipped label is missed.
    QStringList m_labels;
    QList<QStringList> m_cards;
};

// QtTest calls this before every test function and every data row, so no row sees the scripts,
// labels or cards of another.
void TestCoach::init()
{
    m_model = std::make_unique<ScriptedModel>(true);
    // The answer to calls a test has not scripted. replaced() relies on it, for example, when it
    // expects `modelled` without calling script().
    m_model->setFallback({modelled, false, false});
    m_capture = std::make_unique<NoCapture>();
    m_coach =
        std::make_unique<Coach>(*m_model, *m_capture, [] { return std::shared_ptr<Listener>(); });
    m_labels.clear();
    m_cards.clear();
    // The signal is delivered directly within the same thread, so the getter is read at the moment
    // of the change and intermediate labels are not lost.
    connect(m_coach.get(), &Coach::engineChanged, this,
            [this] { m_labels.append(m_coach->engine()); });
    connect(m_coach.get(), &Coach::cardsChanged, this,
            [this] { m_cards.append(m_coach->cards()); });
}

void TestCoach::cleanup()
{
    // The two tests that destroy the Coach themselves arrive here with a null pointer and have
    // nothing left to stop or count.
    if (m_coach) {
        // Stopping comes before the release, so that the replies let go below reach cancelled
        // tasks. release() returns false once nothing is held; without the loop a task waiting for
        // a held reply would never end and the count would not reach zero.
        m_coach->stop();
        while (m_model->release()) {
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_coach->tasks(), 0, 10000);
    }
    // The Coach goes before the model and the capture it was given.
    m_coach.reset();
    m_model.reset();
    m_capture.reset();
}

bool TestCoach::settle()
{
    // Gives false after ten seconds, which is why callers wrap it in QVERIFY. It only counts
    // tasks, so a cancelled task that has not yet run to its end still keeps it waiting.
    return QTest::qWaitFor([this] { return m_coach->tasks() == 0; }, 10000);
}

void TestCoach::initial()
{
    QCOMPARE(m_coach->source(), QString());
    QCOMPARE(m_coach->brief(), QString());
    QCOMPARE(m_coach->words(), QString());
    QCOMPARE(m_coach->cards(), QStringList());
    QCOMPARE(m_coach->cards().size(), 0);
    QCOMPARE(m_coach->engine(), QString());
    QCOMPARE(m_coach->error(), QString());
    QVERIFY(m_coach->apps().isEmpty());
    QVERIFY(m_coach->appList().isEmpty());
    QCOMPARE(m_coach->selected(), 0);
    QVERIFY(!m_coach->choosing());
    QVERIFY(!m_coach->loading());
    QVERIFY(!m_coach->live());
    QVERIFY(!m_coach->consent());
    QCOMPARE(m_coach->sample(), 0);
    QVERIFY(!m_coach->display());
    QVERIFY(!m_coach->listener());
    QCOMPARE(m_coach->history(), QString());
    QCOMPARE(m_coach->partial(), QString());
    QVERIFY(!m_coach->pending());
    QCOMPARE(m_coach->tasks(), 0);
    // Creation asks nothing of the model.
    QCOMPARE(m_model->reads(), 0);
    QVERIFY(m_model->calls().isEmpty());
}

// Steps: "coach" / "later" (delay 0), "speech" (0.85 s, the question), "called" (wait for the
// next model call), "settle" (wait until no task runs), "stop", "reset", "release", "available"
// and "unavailable".
void TestCoach::labels_data()
{
    // `labels` is the complete sequence over the row, while `cards` is only what shows at the end,
    // and `calls` is the total of requests made to the model.
    QTest::addColumn<bool>("available");
    QTest::addColumn<QList<ScriptedModel::Reply>>("replies");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("cards");
    QTest::addColumn<int>("calls");

    using Replies = QList<ScriptedModel::Reply>;
    // A reply consists of its outcome, cards or a Failure, then whether it is held until
    // release(), then whether a cancelled request ends at once instead of waiting for that
    // release.
    const Replies none;
    const Replies good{{modelled, false, false}};
    const Replies held{{modelled, true, false}};

    // The guide's cards and label come first in any case; without a model the task ends there, so
    // "Thinking" never shows.
    QTest::newRow("model unavailable")
        << false << none << QStringList{"coach", "settle"} << QStringList{guide} << cancelling << 0;
    QTest::newRow("model cards") << true << good << QStringList{"coach", "settle"}
                                 << QStringList{guide, thinking, local} << modelled << 1;
    // The model is asked once, but its cards are refused. The guide's cards were already on show
    // and stay, and only the label moves back from thinking to the guide.
    QTest::newRow("screened out") << true << Replies{{promising, false, false}}
                                  << QStringList{"coach", "settle"}
                                  << QStringList{guide, thinking, guide} << cancelling << 1;
    QTest::newRow("wrong shape screened out")
        << true << Replies{{Cards{QStringLiteral("Only one")}, false, false}}
        << QStringList{"coach", "settle"} << QStringList{guide, thinking, guide} << cancelling << 1;
    // A failure differs from screened-out cards only in the final label; the guide's cards stay in
    // both cases.
    QTest::newRow("model fails") << true
                                 << Replies{{Failure{QStringLiteral("Connection refused"), 1},
                                             false, false}}
                                 << QStringList{"coach", "settle"}
                                 << QStringList{guide, thinking, failed} << cancelling << 1;
    // The reply is released after the stop, so it arrives at a cancelled task: neither its cards
    // nor the "Local model" label may replace what stop() left.
    QTest::newRow("stop while the model works")
        << true << held << QStringList{"coach", "called", "stop", "release", "settle"}
        << QStringList{guide, thinking, paused} << cancelling << 1;
    // Has no "release" step, because the cancelled request ends by itself and nothing would be
    // held; the step's QVERIFY would fail.
    QTest::newRow("stop while the model works, request aborted")
        << true << Replies{{modelled, true, true}}
        << QStringList{"coach", "called", "stop", "settle"} << QStringList{guide, thinking, paused}
        << cancelling << 1;
    // The stop falls within the 0.85 s wait, before the guide has shown anything. "Paused" belongs
    // to an interrupted model request, so no label appears at all.
    QTest::newRow("stop during the wait") << true << good << QStringList{"speech", "stop", "settle"}
                                          << QStringList{} << QStringList{} << 0;
    // The second coaching is stopped while waiting, so the cards and label of the completed first
    // one stay as they were.
    QTest::newRow("stop during the wait keeps the earlier label")
        << true << good << QStringList{"coach", "settle", "speech", "stop", "settle"}
        << QStringList{guide, thinking, local} << modelled << 1;
    // The task has already ended, so stop() has no work to interrupt and leaves the finished label
    // alone.
    QTest::newRow("stop after the guide") << false << none << QStringList{"coach", "settle", "stop"}
                                          << QStringList{guide} << cancelling << 0;
    QTest::newRow("stop after the model") << true << good << QStringList{"coach", "settle", "stop"}
                                          << QStringList{guide, thinking, local} << modelled << 1;
    // The second stop finds the task already cancelled and must not add another "Paused".
    QTest::newRow("stop twice while the model works")
        << true << held << QStringList{"coach", "called", "stop", "stop", "release", "settle"}
        << QStringList{guide, thinking, paused} << cancelling << 1;
    QTest::newRow("stop when idle")
        << true << good << QStringList{"stop", "settle"} << QStringList{} << QStringList{} << 0;
    // reset() stops first, which gives "Paused", and then clears the label, which gives the empty
    // one. The reply released afterwards must not bring cards back.
    QTest::newRow("reset while the model works")
        << true << held << QStringList{"coach", "called", "reset", "release", "settle"}
        << QStringList{guide, thinking, paused, QString()} << QStringList{} << 1;
    QTest::newRow("reset after the model")
        << true << good << QStringList{"coach", "settle", "reset"}
        << QStringList{guide, thinking, local, QString()} << QStringList{} << 1;
    // The first request is still held when the second coaching begins. Its reply is released
    // before the event loop runs again, yet `modelled` never shows: the second sequence starts
    // over with the guide and ends with `secondModelled`.
    QTest::newRow("coach again while the model works")
        << true << Replies{{modelled, true, false}, {secondModelled, false, false}}
        << QStringList{"coach", "called", "later", "release", "settle"}
        << QStringList{guide, thinking, guide, thinking, local} << secondModelled << 2;
    // The second "called" waits until two requests have been made, so the old failure arrives
    // while the newer task is past the guide. Its "AI unavailable" label must not reach the view.
    QTest::newRow("late failure of a replaced task")
        << true
        << Replies{{Failure{QStringLiteral("Timed out"), 3}, true, false},
                   {secondModelled, false, false}}
        << QStringList{"coach", "called", "later", "called", "release", "settle"}
        << QStringList{guide, thinking, guide, thinking, local} << secondModelled << 2;
    // Availability changes during the 0.85 s wait. It is read only after the wait, so the value at
    // the time of coach() does not count; the next row shows the opposite direction.
    QTest::newRow("model becomes available")
        << false << good << QStringList{"speech", "available", "settle"}
        << QStringList{guide, thinking, local} << modelled << 1;
    QTest::newRow("model goes away")
        << true << good << QStringList{"speech", "unavailable", "settle"} << QStringList{guide}
        << cancelling << 0;
}

void TestCoach::labels()
{
    QFETCH(bool, available);
    QFETCH(QList<ScriptedModel::Reply>, replies);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, cards);
    QFETCH(int, calls);

    // Availability and replies are set before the first step; replies are used up in the order
    // they are scripted, so the first one belongs to the first call.
    m_model->setAvailable(available);
    for (const ScriptedModel::Reply& reply : replies)
        m_model->script(reply);

    // Counts the "called" steps, not the calls seen: the second such step waits for a total of
    // two, even if the first call has long been recorded.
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
            QTRY_COMPARE_WITH_TIMEOUT(m_model->calls().size(), expectedCalls, 10000);
        } else if (step == u"settle") {
            QVERIFY(settle());
        } else if (step == u"stop") {
            m_coach->stop();
        } else if (step == u"reset") {
            m_coach->reset();
        } else if (step == u"release") {
            // Also checks that a reply was in fact held, so a row cannot pass because the model
            // was never reached.
            QVERIFY(m_model->release());
        } else if (step == u"available") {
            m_model->setAvailable(true);
        } else if (step == u"unavailable") {
            m_model->setAvailable(false);
        } else {
            // A misspelled step would otherwise be skipped and the row would test less than it
            // says.
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }
    // The full sequence is compared, so a label that shows only briefly counts too.
    QCOMPARE(m_labels, labels);
    QCOMPARE(m_coach->engine(), labels.isEmpty() ? QString() : labels.last());
    QCOMPARE(m_coach->cards(), cards);
    QCOMPARE(m_model->calls().size(), calls);
    // The model always gets the whole coached text.
    for (const ScriptedModel::Call& call : m_model->calls())
        QVERIFY(call.text == question || call.text == later);
}

// A second coach() before the first wait has ended: only the second text is coached at all.
void TestCoach::replaced()
{
    m_model->setAvailable(true);
    m_coach->coach(question, 850ms);
    const std::shared_ptr<Cancellation> first = m_coach->pending();
    // pending() gives the cancellation of the newest task. Keeping the first one here lets the
    // test watch it after coach() has put another in its place.
    QVERIFY(first);
    QVERIFY(!first->cancelled());
    m_coach->coach(later, 850ms);
    // Checked without running the event loop: coach() cancels the earlier task before it returns.
    QVERIFY(first->cancelled());
    QVERIFY(m_coach->pending() != first);
    QCOMPARE(m_coach->words(), later);
    QVERIFY(settle());

    QCOMPARE(m_model->calls().size(), 1);
    QCOMPARE(m_model->calls().first().text, later);
    // One sequence only. Had the first task gone on after its wait, another guide label would
    // stand in front.
    QCOMPARE(m_labels, (QStringList{guide, thinking, local}));
    // The guide's cards for the first text never showed.
    QCOMPARE(m_cards, (QList<QStringList>{timing, modelled}));
}

// A cancelled model request that ends at once with its abort failure shows nothing, and the
// cancellation reached the model.
void TestCoach::abortedRequest()
{
    // The first reply is held and gives way on cancellation; the second answers straight away for
    // the coaching that replaces it.
    m_model->script({modelled, true, true});
    m_model->script({secondModelled, false, false});
    m_coach->coach(question);
    QTRY_COMPARE_WITH_TIMEOUT(m_model->calls().size(), 1, 10000);
    const std::shared_ptr<Cancellation> first = m_model->calls().first().cancellation;
    QVERIFY(first);
    QVERIFY(!first->cancelled());

    m_coach->coach(later);
    QVERIFY(first->cancelled());
    // No release() was needed and no event loop ran in between, so the cancellation alone ended
    // the held request.
    QCOMPARE(m_model->held(), 0);
    QVERIFY(settle());

    QCOMPARE(m_model->calls().size(), 2);
    // The request is still on record, but as one that never delivered its scripted cards.
    QVERIFY(!m_model->calls().first().answered);
    QCOMPARE(m_model->calls().last().text, later);
    QVERIFY(!m_model->calls().last().cancellation->cancelled());
    QCOMPARE(m_labels, (QStringList{guide, thinking, guide, thinking, local}));
    QCOMPARE(m_coach->cards(), secondModelled);
}

// The notes are read when the model is called, not when coach() was.
void TestCoach::briefAtCall()
{
    m_coach->setBrief(QStringLiteral("old notes"));
    m_coach->coach(question, 850ms);
    // Set during the 0.85 s wait, after coach() has returned, so a copy taken by coach() would
    // still hold the old notes and fail the check below.
    m_coach->setBrief(QStringLiteral("Client: a bakery. Goal: weekend opening."));
    QVERIFY(settle());
    QCOMPARE(m_model->calls().size(), 1);
    QCOMPARE(m_model->calls().first().brief,
             QStringLiteral("Client: a bakery. Goal: weekend opening."));
}

// `available` asks the model on every read, and the model's change reaches the view.
void TestCoach::availableEachRead()
{
    QSignalSpy changes(m_coach.get(), &Coach::availableChanged);
    m_model->setAvailable(false);
    QVERIFY(!m_coach->available());
    m_model->setAvailable(true);
    QVERIFY(m_coach->available());
    QCOMPARE(changes.size(), 2);
    // Taken after the earlier reads so that only the next two count: one through the getter and
    // one through the property system. A cached value would leave the count behind.
    const int reads = m_model->reads();
    QVERIFY(m_coach->available());
    QVERIFY(m_coach->property("available").toBool());
    QCOMPARE(m_model->reads(), reads + 2);
}

// With delay 0 only `words` changes during the call; everything else follows once it returned.
void TestCoach::immediate()
{
    QSignalSpy words(m_coach.get(), &Coach::wordsChanged);
    m_coach->coach(question);
    // From here to the wait below no event loop runs, so these checks see only what coach() did
    // before returning.
    QCOMPARE(words.size(), 1);
    QCOMPARE(m_coach->words(), question);
    QVERIFY(m_cards.isEmpty());
    QVERIFY(m_labels.isEmpty());
    // Not even the availability has been asked for yet; that is left to the task.
    QCOMPARE(m_model->reads(), 0);
    QVERIFY(m_model->calls().isEmpty());

    // Three labels mark the end of the sequence: guide, thinking and local.
    QTRY_COMPARE_WITH_TIMEOUT(m_labels.size(), 3, 10000);
    QCOMPARE(m_cards, (QList<QStringList>{cancelling, modelled}));
    QCOMPARE(m_labels, (QStringList{guide, thinking, local}));
}

// Each row is a sequence of results "text|final" (final marked by a trailing "!"); the columns
// give every text handed to coaching, and the transcript state afterwards.
void TestCoach::receive_data()
{
    QTest::addColumn<QStringList>("results");
    QTest::addColumn<QStringList>("coached");
    QTest::addColumn<QString>("history");
    QTest::addColumn<QString>("partial");

    // The coached text is the history, a space and the partial. With an empty history the space
    // remains, so "could we" becomes " could we", while the partial itself is kept without it.
    QTest::newRow("first partial has a leading space")
        << QStringList{"could we"} << QStringList{" could we"} << QString() << "could we";
    QTest::newRow("growing partials")
        << QStringList{"could", "could we", "could we cancel"}
        << QStringList{" could", " could we", " could we cancel"} << QString() << "could we cancel";
    QTest::newRow("same partial does nothing")
        << QStringList{"could we", "could we"} << QStringList{" could we"} << QString()
        << "could we";
    // The final brings no new words, so nothing is coached again; the text just moves from the
    // partial into the history.
    QTest::newRow("final equal to the partial commits only")
        << QStringList{"could we", "could we!"} << QStringList{" could we"} << " could we"
        << QString();
    QTest::newRow("differing final is coached then committed")
        << QStringList{"could we", "could we cancel!"}
        << QStringList{" could we", " could we cancel"} << " could we cancel" << QString();
    QTest::newRow("final without a partial")
        << QStringList{"cancel please!"} << QStringList{" cancel please"} << " cancel please"
        << QString();
    // A recognizer result without words must not lose what was already heard, so the partial is
    // what gets committed.
    QTest::newRow("empty final commits the partial")
        << QStringList{"could we", "!"} << QStringList{" could we"} << " could we" << QString();
    // The separating space is added even when there is nothing to commit: one empty final gives "
    // " and two give "  ". Neither is coached.
    QTest::newRow("empty final without a partial adds a space")
        << QStringList{"!"} << QStringList{} << " " << QString();
    QTest::newRow("two empty finals")
        << QStringList{"!", "!"} << QStringList{} << "  " << QString();
    QTest::newRow("empty partial is no change")
        << QStringList{"could we", ""} << QStringList{" could we"} << QString() << "could we";
    // Four results give three coached texts, since "hello!" repeats the partial. It still commits
    // " hello", which then precedes both texts of the second utterance.
    QTest::newRow("second utterance joins the history")
        << QStringList{"hello", "hello!", "could we", "could we cancel!"}
        << QStringList{" hello", " hello could we", " hello could we cancel"}
        << " hello could we cancel" << QString();
    // The commit cleared the partial, so the second "yes" counts as a change and is coached
    // together with the history as " yes yes".
    QTest::newRow("same text again after a commit is coached")
        << QStringList{"yes!", "yes"} << QStringList{" yes", " yes yes"} << " yes"
        << "yes";
}

void TestCoach::receive()
{
    QFETCH(QStringList, results);
    QFETCH(QStringList, coached);
    QFETCH(QString, history);
    QFETCH(QString, partial);

    m_model->setAvailable(true);
    QStringList seen;
    connect(m_coach.get(), &Coach::wordsChanged, this, [&] { seen.append(m_coach->words()); });
    for (const QString& result : results) {
        // The mark is cut off before the text is handed on, so "could we!" is a final "could we"
        // and a lone "!" is a final without words.
        const bool isFinal = result.endsWith(u'!');
        m_coach->receive(isFinal ? result.chopped(1) : result, isFinal);
    }
    QCOMPARE(seen, coached);
    QCOMPARE(m_coach->history(), history);
    QCOMPARE(m_coach->partial(), partial);
    if (!coached.isEmpty())
        QCOMPARE(m_coach->words(), coached.last());

    // All results came within one debounce, so only the last coached text reaches the model.
    QVERIFY(settle());
    // Rows made only of empty finals start no task, so not even the guide may show cards.
    if (coached.isEmpty()) {
        QVERIFY(m_model->calls().isEmpty());
        QVERIFY(m_cards.isEmpty());
    } else {
        QCOMPARE(m_model->calls().size(), 1);
        QCOMPARE(m_model->calls().first().text, coached.last());
        // One set from the guide and one from the model, however many results came in.
        QCOMPARE(m_cards.size(), 2);
    }
}

// Windows count user-perceived characters: 1600 for the coached text, 280 for the guide.
void TestCoach::windows()
{
    m_model->setAvailable(true);
    // "cancel" stands 201 characters from the end but 401 code units from it: the guide sees it
    // only when it counts characters.
    const QString tail = QStringLiteral("cancel") + repeated(accent, 200) + QStringLiteral("!");
    // The text has 700 times 3 characters plus a tail of 6 + 200 + 1, which makes 2307. A window
    // of 1600 keeps the tail and 1393 characters before it: 464 whole groups and one accent.
    const QString partial = repeated(QStringLiteral("ab") + accent, 700) + tail;
    m_coach->receive(partial, false);

    const QString words = m_coach->words();
    QCOMPARE(text::count(words), 1600);
    // The cut takes characters from the front; the newest speech at the end stays untouched.
    QVERIFY(partial.endsWith(words));
    QCOMPARE(words, text::last(QStringLiteral(" ") + partial, 1600));
    // A cut between the two code points of an accent would make the text start with a bare
    // combining mark, which none of these three allows.
    QVERIFY(words.startsWith(accent) || words.startsWith(u'a') || words.startsWith(u'b'));

    QVERIFY(settle());
    QCOMPARE(m_model->calls().size(), 1);
    QCOMPARE(m_model->calls().first().text, words);
    // The guide's set is recorded before the model's. "cancel" and the 201 characters after it fit
    // into the guide's 280.
    QCOMPARE(m_cards.first(), cancelling);

    // 300 characters after the keyword: the guide no longer sees it.
    m_coach->receive(QStringLiteral("cancel") + repeated(accent, 300), false);
    QVERIFY(settle());
    // Entries 0 and 1 belong to the first text, guide and model, so entry 2 is the guide's answer
    // to the second.
    QCOMPARE(m_cards.at(2), fallback);
}

// The committed transcript keeps its last 950 characters.
void TestCoach::history()
{
    m_model->setAvailable(false);
    // 600 characters in 1200 code units, so a limit that counted code units would already cut the
    // first utterance.
    const QString utterance = repeated(accent, 600);
    m_coach->receive(utterance, true);
    QCOMPARE(m_coach->history(), QStringLiteral(" ") + utterance);
    m_coach->receive(QStringLiteral("next") + utterance, true);
    // The first commit leaves 601 characters with its space, and the second adds 605. Of these
    // 1206 the oldest 256 are dropped.
    QCOMPARE(text::count(m_coach->history()), 950);
    QCOMPARE(
        m_coach->history(),
        text::last(QStringLiteral(" ") + utterance + QStringLiteral(" next") + utterance, 950));
    QVERIFY(m_coach->history().endsWith(QStringLiteral(" next") + utterance));
    QCOMPARE(m_coach->partial(), QString());

    // The coached window joins history and partial, and is cut to 1600.
    const QString partial = repeated(QStringLiteral("x"), 1000);
    m_coach->receive(partial, false);
    // 950 characters of history, a space and 1000 of the partial make 1951, so the window drops
    // 351 from the history's front and keeps its last 599.
    QCOMPARE(m_coach->words(), text::last(m_coach->history() + u' ' + partial, 1600));
    QCOMPARE(text::count(m_coach->words()), 1600);
    QVERIFY(settle());
}

// Every observable field notifies on every assignment, also of an equal value.
void TestCoach::notifies_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("count");

    // Writable fields, written twice with the value they already hold.
    for (const char* name : {"source", "brief", "selected", "consent", "sample"})
        QTest::newRow(name) << QString::fromLatin1(name) << QStringLiteral("write") << 2;

    // stop() assigns live, consent and choosing once each; reset() adds the texts and cards.
    for (const char* name : {"live", "consent", "choosing"})
        QTest::newRow(QByteArray("stop ") + name) << QString::fromLatin1(name) << "stop" << 1;
    // These fields are assigned once even though reset() includes what stop() does: live, consent
    // and choosing must not be written a second time.
    for (const char* name :
         {"cards", "words", "engine", "source", "error", "live", "consent", "choosing"})
        QTest::newRow(QByteArray("reset ") + name) << QString::fromLatin1(name) << "reset" << 1;
    for (const char* name : {"brief", "apps", "selected", "loading", "sample", "available"})
        QTest::newRow(QByteArray("reset keeps ") + name)
            << QString::fromLatin1(name) << "reset" << 0;
    // Holds for an idle Coach. Only a stop that interrupts the model writes the "Paused" label.
    QTest::newRow("stop leaves engine") << "engine"
                                        << "stop" << 0;
    for (const char* name : {"source", "brief", "words", "cards", "error", "apps", "selected",
                             "loading", "sample", "available"})
        QTest::newRow(QByteArray("stop keeps ") + name) << QString::fromLatin1(name) << "stop" << 0;

    // The same text coached twice assigns words twice.
    QTest::newRow("coach words") << "words"
                                 << "coach twice" << 2;
    // Both coachings end within their wait, the first by replacement and the second by stop(), so
    // no cards are assigned although the words were.
    QTest::newRow("coach cards") << "cards"
                                 << "coach twice" << 0;
    // Two coachings of the same question each assign the same guide cards and labels.
    QTest::newRow("guide cards") << "cards"
                                 << "guide twice" << 2;
    // The label is the same both times, but an equal value still notifies, so two are expected.
    QTest::newRow("guide engine") << "engine"
                                  << "guide twice" << 2;
}

void TestCoach::notifies()
{
    QFETCH(QString, property);
    QFETCH(QString, action);
    QFETCH(int, count);

    const QMetaObject* meta = m_coach->metaObject();
    // Going through the meta-object tests what a view binds to: the property, its notify signal
    // and, for writing, its setter. A name that is no property gives -1 and fails here.
    const int index = meta->indexOfProperty(property.toLatin1().constData());
    QVERIFY(index >= 0);
    const QMetaProperty field = meta->property(index);
    QVERIFY(field.hasNotifySignal());
    QSignalSpy spy(m_coach.get(), field.notifySignal());
    QVERIFY(spy.isValid());

    if (action == u"write") {
        QVERIFY(field.isWritable());
        // Writing back the value just read shows that the setter does not skip equal values.
        const QVariant value = field.read(m_coach.get());
        QVERIFY(field.write(m_coach.get(), value));
        QVERIFY(field.write(m_coach.get(), value));
        QCOMPARE(field.read(m_coach.get()), value);
    } else if (action == u"stop") {
        m_coach->stop();
    } else if (action == u"reset") {
        m_coach->reset();
    } else if (action == u"coach twice") {
        m_coach->coach(question, 850ms);
        m_coach->coach(question, 850ms);
        // Ends the second wait before the guide can assign cards, which the "coach cards" row
        // depends on.
        m_coach->stop();
        QVERIFY(settle());
    } else if (action == u"guide twice") {
        // Without the model a coaching assigns cards and label just once each, so two coachings
        // give exactly two notifications.
        m_model->setAvailable(false);
        m_coach->coach(question);
        // The first coaching must run to its end; a second coach() before that would cancel it and
        // its cards would be missing from the count.
        QVERIFY(settle());
        m_coach->coach(question);
        QVERIFY(settle());
    }
    QCOMPARE(spy.size(), count);
}

// The plain fields are no properties, and changing only them notifies nothing.
void TestCoach::plainFieldsSilent()
{
    const QMetaObject* meta = m_coach->metaObject();
    for (const char* name : {"display", "listener", "history", "partial", "pending"})
        QCOMPARE(meta->indexOfProperty(name), -1);
    // The offset leaves out the properties inherited from QObject. A property added to Coach
    // changes this number and needs its rows in notifies_data().
    QCOMPARE(meta->propertyCount() - meta->propertyOffset(), 14);

    // Spies are QObjects and cannot be copied into a list, hence the pointers.
    QList<std::shared_ptr<QSignalSpy>> spies;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        spies.append(std::make_shared<QSignalSpy>(m_coach.get(), meta->property(i).notifySignal()));

    // An empty final result with no partial changes only the history.
    m_coach->receive(QString(), true);
    // An empty partial equals the current one, so this call changes nothing at all.
    m_coach->receive(QString(), false);
    QCOMPARE(m_coach->history(), QStringLiteral(" "));
    for (const auto& spy : spies)
        QCOMPARE(spy->size(), 0);
}

// stop() ends coaching and clears the session flags; reset() also clears the texts but keeps
// the notes, the picker's list and selection, the practice index and the loading flag.
void TestCoach::stopAndReset()
{
    m_model->setAvailable(false);
    m_coach->setBrief(QStringLiteral("notes"));
    m_coach->setSample(3);
    m_coach->setSelected(42);
    m_coach->setSource(QStringLiteral("Practice"));
    m_coach->setConsent(true);
    // A final without an earlier partial is both coached and committed, which fills words, cards
    // and history in one call.
    m_coach->receive(QStringLiteral("could we cancel"), true);
    QVERIFY(settle());
    QCOMPARE(m_coach->cards(), cancelling);

    // Set again right before stop(), so the check below shows that stop() itself cleared it.
    m_coach->setConsent(true);
    m_coach->stop();
    QVERIFY(!m_coach->consent());
    QVERIFY(!m_coach->live());
    QVERIFY(!m_coach->choosing());
    QCOMPARE(m_coach->cards(), cancelling);
    // The task had already ended, so the label stays as the guide left it instead of turning to
    // "Paused".
    QCOMPARE(m_coach->engine(), guide);
    QCOMPARE(m_coach->words(), QStringLiteral(" could we cancel"));
    QCOMPARE(m_coach->source(), QStringLiteral("Practice"));
    QCOMPARE(m_coach->history(), QStringLiteral(" could we cancel"));

    // Starts a waiting task and a partial, so that reset() has something to cancel and to clear.
    m_coach->receive(QStringLiteral("and then"), false);
    m_coach->reset();
    // reset() leaves the cancelled object in place rather than a null pointer.
    QVERIFY(m_coach->pending()->cancelled());
    QCOMPARE(m_coach->cards(), QStringList());
    QCOMPARE(m_coach->words(), QString());
    QCOMPARE(m_coach->engine(), QString());
    QCOMPARE(m_coach->source(), QString());
    QCOMPARE(m_coach->error(), QString());
    QCOMPARE(m_coach->history(), QString());
    QCOMPARE(m_coach->partial(), QString());
    QCOMPARE(m_coach->brief(), QStringLiteral("notes"));
    QCOMPARE(m_coach->sample(), 3);
    QCOMPARE(m_coach->selected(), 42);
    QVERIFY(!m_coach->loading());
    QVERIFY(settle());
    // The guide's cards from the first text and the empty set from reset(). A third entry would
    // mean that the cancelled "and then" task had still shown something.
    QVERIFY(m_cards.size() == 2 && m_cards.last().isEmpty());

    // After a reset the next partial starts a fresh transcript.
    m_coach->receive(QStringLiteral("hello"), false);
    QCOMPARE(m_coach->words(), QStringLiteral(" hello"));
}

// A view that reacts to the cards or the label may stop or replace the task right there: from
// then on that task writes nothing and asks the model nothing.
void TestCoach::cancelledInNotification_data()
{
    // The trigger is either "cards" or the label at which the view reacts; `texts` lists what the
    // model was asked over the whole row.
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("cards");
    QTest::addColumn<QStringList>("texts");

    // The guide's cards are assigned before its label, so a stop at that moment leaves the cards
    // on show and the label unwritten.
    QTest::newRow("stop on the guide's cards")
        << "cards"
        << "stop" << QStringList{} << cancelling << QStringList{};
    QTest::newRow("stop on the guide's label")
        << guide << "stop" << QStringList{guide} << cancelling << QStringList{};
    // The thinking label is assigned before the request goes out. Stopping there gives "Paused",
    // and the model is never asked.
    QTest::newRow("stop on thinking") << thinking << "stop" << QStringList{guide, thinking, paused}
                                      << cancelling << QStringList{};
    QTest::newRow("coach again on the guide's cards")
        << "cards"
        << "later" << QStringList{guide, thinking, local} << modelled << QStringList{later};
    // The first task has just written its guide label, so the label appears twice: once for each
    // task. With the cards as trigger, above, the first task never gets that far.
    QTest::newRow("coach again on the guide's label")
        << guide << "later" << QStringList{guide, guide, thinking, local} << modelled
        << QStringList{later};
    QTest::newRow("reset on thinking")
        << thinking << "reset" << QStringList{guide, thinking, paused, QString()} << QStringList{}
        << QStringList{};
}

void TestCoach::cancelledInNotification()
{
    QFETCH(QString, trigger);
    QFETCH(QString, action);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, cards);
    QFETCH(QStringList, texts);

    bool done = false;
    auto act = [&] {
        if (done)
            return;
        // Set before acting, because the action can raise the same signal again from within:
        // coach(later) leads to new cards and labels, and without the flag each would start
        // another coaching without end.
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
    // Slots run in the order they were connected, so the recorders from init() note the label or
    // cards before `act` changes them. That is why "Thinking" stands before "Paused" in the
    // expected labels.
    if (trigger == u"cards")
        connect(m_coach.get(), &Coach::cardsChanged, &scope, act);
    else
        connect(m_coach.get(), &Coach::engineChanged, &scope, [&] {
            if (m_coach->engine() == trigger)
                act();
        });

    m_coach->coach(question);
    QVERIFY(settle());
    // Without this a trigger that never occurred could go unnoticed.
    QVERIFY(done);
    QCOMPARE(m_labels, labels);
    QCOMPARE(m_coach->cards(), cards);
    QStringList asked;
    for (const ScriptedModel::Call& call : m_model->calls())
        asked.append(call.text);
    QCOMPARE(asked, texts);
}

// Destroying the Coach neither stops nor cancels; a waiting task ends without touching it.
void TestCoach::destroyedWhileWaiting()
{
    m_coach->coach(question, 850ms);
    // Held weakly, so that the object's lifetime shows when the task lets go of it.
    const std::weak_ptr<Cancellation> pending = m_coach->pending();
    m_coach.reset();
    // The Coach is gone, so the waiting task is what still holds the cancellation; it expires when
    // the wait is over and the task has ended.
    QVERIFY(!pending.expired());
    QVERIFY(!pending.lock()->cancelled());
    QTRY_VERIFY_WITH_TIMEOUT(pending.expired(), 10000);
    QVERIFY(m_model->calls().isEmpty());
}

void TestCoach::destroyedWhileThinking()
{
    // Held and not ended by cancellation, so the request is certain to be open when the Coach is
    // destroyed.
    m_model->script({modelled, true, false});
    m_coach->coach(question);
    QTRY_COMPARE_WITH_TIMEOUT(m_model->calls().size(), 1, 10000);
    const std::shared_ptr<Cancellation> pending = m_coach->pending();
    // The model gets the very object that pending() returns, not a copy, so cancelling a task
    // reaches its request.
    QCOMPARE(m_model->calls().first().cancellation, pending);
    m_coach.reset();
    QVERIFY(!pending->cancelled());
    // The request outlived the Coach and can still be answered; the task then resumes and has to
    // end without using the destroyed object.
    QVERIFY(m_model->release());
    // Once the task has ended, only this test and the model's record hold its cancellation.
    QTRY_COMPARE_WITH_TIMEOUT(pending.use_count(), 2, 10000);
    QVERIFY(m_model->calls().first().answered);
}

QTEST_GUILESS_MAIN(TestCoach)
#include "test_coach.moc"
