/*
 * Runs the real Coach against sound on a private PipeWire, played by simulated applications or by
 * streams opened from this process. Each test builds its own TestProgram, lists until the pids it
 * needs are candidates, starts listening where it needs to, and waits for words, cards or errors
 * under long deadlines. The WAV files and one server are shared and made once; players and streams
 * are held in lists that are emptied after every test. Tests that stop or kill a server start
 * their own, so the shared one stays up for the others.
 */
#include "coaching/guide.h"
#include "endtoendrig.h"
#include "support/finish.h"
#include "support/listening/playback.h"
#include "support/simulated.h"
#include "support/testhub.h"
#include "support/voice.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

using simulated::Player;
using simulated::Server;

namespace {

// The tests tell the two sentences apart by single words: "cancel" is only in this one, "friday"
// and "everything" only in the other.
const QString question = QStringLiteral("What happens if we need to cancel?");
const QString another = QStringLiteral("Could you have everything ready by Friday?");

} // namespace

// The whole road through the real Coach: a simulated meeting application on a private PipeWire,
// capture, PocketSphinx, the coaching pipeline and the practice guide.
class TestEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void listing();
    void speech();
    void whisperFinal();
    void secondChoice();
    void unreachable();
    void isolation();
    void applicationReturns();
    void daemonKilled();

private:
    Player& play(const QString& file, const QString& properties, const Server& server);
    // A playback stream of our own playing `file`, as `standin`'s (or this process's, without).
    Playback& stream(const QString& file, const QByteArray& name,
                     std::shared_ptr<Standin> standin = nullptr);
    // Starts listening to `pid` from the open picker; true once live.
    bool listen(Coach& coach, qint32 pid);
    // Lists until every pid is a candidate (or may not be one) and the picker is open.
    bool choose(Coach& coach, const std::vector<qint32>& pids);

    QTemporaryDir m_directory;
    std::unique_ptr<Server> m_server;
    // Held by pointer, so the references that play() and stream() return stay valid while the
    // vectors grow. They end when cleanup() or a test clears the list.
    std::vector<std::unique_ptr<Player>> m_players;
    std::vector<std::unique_ptr<Playback>> m_streams;
    // Paths of the WAV files written by initTestCase(); the files are removed together with
    // m_directory.
    QString m_tone;
    QString m_speech;
    QString m_another;
};

// When a check fails here, Qt Test runs none of the test functions, so they use the files and the
// server without checking them again.
void TestEndToEnd::initTestCase()
{
    QVERIFY(m_directory.isValid());
    // A sound without words, for tests that only need an application to be playing.
    m_tone = m_directory.filePath(QStringLiteral("tone.wav"));
    QVERIFY(voice::writeWave(m_tone, voice::tone(440, 120, 48000), 48000));

    m_speech = speechFile(m_directory, question, QStringLiteral("question.wav"), 6);
    m_another = speechFile(m_directory, another, QStringLiteral("another.wav"), 6);
    QVERIFY(!m_speech.isEmpty() && !m_another.isEmpty());

    m_server = std::make_unique<Server>();
    QVERIFY2(m_server->start(),
             qPrintable(QStringLiteral("a private PipeWire is needed: %1").arg(m_server->error())));
}

// Needs `pid` among the candidates, which choose() makes sure of. Selection and consent are set
// before begin(), which starts from them. False means that the session was not live within
// liveDeadline, whatever the reason.
bool TestEndToEnd::listen(Coach& coach, qint32 pid)
{
    coach.setSelected(pid);
    coach.setConsent(true);
    coach.begin();
    return QTest::qWaitFor([&] { return coach.live(); }, liveDeadline);
}

// Qt Test calls this after each test function, also after a failed one, when the function's locals
// are already gone. No application of one test may be left for the next, because some tests
// compare the whole list.
void TestEndToEnd::cleanup()
{
    m_streams.clear();
    m_players.clear();
}

Playback& TestEndToEnd::stream(const QString& file, const QByteArray& name,
                               std::shared_ptr<Standin> standin)
{
    QVector<qint16> samples = voice::readWave(file);
    m_streams.push_back(std::make_unique<Playback>("test-stream", name, voice::rate,
                                                   repeating(std::move(samples)),
                                                   std::move(standin), m_server->socket()));
    Playback& playback = *m_streams.back();
    // QVERIFY does not fit a function that returns a reference, since it leaves with a plain
    // return; qFatal ends the whole run instead.
    if (!playback.start())
        qFatal("the playback stream of our own did not start");
    return playback;
}

// The server is a parameter because unreachable() and daemonKilled() play into one of their own.
Player& TestEndToEnd::play(const QString& file, const QString& properties, const Server& server)
{
    m_players.push_back(std::make_unique<Player>(file, properties, server.environment()));
    Player& player = *m_players.back();
    if (!player.start())
        qFatal("%s", qPrintable(player.error()));
    return player;
}

// Each round lists anew and counts the candidates that were asked for. Others do not matter: for
// pids {10, 20}, a list of 10, 20 and 30 gives found == 2 and passes.
bool TestEndToEnd::choose(Coach& coach, const std::vector<qint32>& pids)
{
    // New streams reach the registry when the server gets to them: list until they are there.
    for (const QDeadlineTimer deadline(listDeadline); !deadline.hasExpired();) {
        coach.choose();
        // A listing that does not end fails the call at once. A last round may start just before
        // the outer deadline and wait for as long again, so a call can take nearly twice
        // listDeadline.
        if (!QTest::qWaitFor([&] { return !coach.loading(); }, listDeadline))
            return false;
        int found = 0;
        // Adds one per application, however often its pid occurs in `pids`. The pids must
        // therefore differ: {10, 10} would need 2 and get 1 from that application.
        for (const App& app : coach.appList()->apps())
            found += std::count(pids.begin(), pids.end(), app.pid) ? 1 : 0;
        if (found == int(pids.size()) && coach.choosing())
            return true;
        QTest::qWait(100);
    }
    return false;
}

// Four streams play, and two of them must not become candidates. The test first waits until the
// service itself lists those two; otherwise their absence from the picker could just mean that
// they had not arrived yet.
void TestEndToEnd::listing()
{
    TestProgram program(closedModel(), m_server->socket());
    Coach& coach = program.coach;
    const qint32 zoom =
        play(m_tone, QStringLiteral("application.name = \"Zoom Workplace\""), *m_server).pid();
    const qint32 firefox =
        play(m_tone, QStringLiteral("application.name = \"Firefox\""), *m_server).pid();
    const qint32 nameless =
        play(m_tone, QStringLiteral("application.name = \"\""), *m_server).pid();
    // This program's own stream.
    const qint32 own = stream(m_tone, "Murmurline").pid();
    // Without a Standin the stream belongs to this very process, which is what makes it the
    // program's own.
    QCOMPARE(own, qint32(QCoreApplication::applicationPid()));
    // The nameless one and this program itself are listed by the service...
    bool listed = false;
    for (const QDeadlineTimer deadline(listDeadline); !listed && !deadline.hasExpired();) {
        const Outcome<Snapshot> snapshot = finish(program.pipewire.snapshot());
        int found = 0;
        // A failed snapshot counts as an empty list, so the loop tries again. The condition groups
        // as (nameless or own) ? 1 : 0.
        for (const App& app : snapshot ? snapshot.value().applications : QList<App>())
            found += app.pid == nameless || app.pid == own ? 1 : 0;
        listed = found == 2;
        if (!listed)
            QTest::qWait(100);
    }
    QVERIFY(listed);
    // ...but are no candidates.
    QVERIFY(choose(coach, {zoom, firefox}));

    // Firefox stands first although Zoom was started first, so the order of starting does not
    // decide.
    const QList<App> expected{App{firefox, QStringLiteral("Firefox")},
                              App{zoom, QStringLiteral("Zoom Workplace")}};
    QCOMPARE(coach.appList()->apps(), expected);
    // Nothing was selected by hand: the Coach picks the meeting application itself, though it is
    // not the first in the list.
    QCOMPARE(coach.selected(), zoom);
    QVERIFY(coach.choosing());
    QVERIFY(!coach.loading());
    QVERIFY(coach.display().has_value());
    QVERIFY(coach.error().isEmpty());
}

// Goes from the picker to the cards without setSelected(), so it also relies on the Coach's own
// choice of Zoom.
void TestEndToEnd::speech()
{
    TestProgram program(closedModel(), m_server->socket());
    Coach& coach = program.coach;
    const qint32 zoom =
        play(m_speech, QStringLiteral("application.name = \"Zoom Workplace\""), *m_server).pid();
    QVERIFY(choose(coach, {zoom}));
    QCOMPARE(coach.selected(), zoom);

    std::vector<bool> lives;
    // Connected before begin() to see the first change. The context is the test object, which
    // outlives this function, while the lambdas write to its locals; TestProgram's destructor
    // disconnects them before it stops the Coach.
    connect(&coach, &Coach::liveChanged, this, [&] { lives.push_back(coach.live()); });
    // The level meter's values, from the captured speech.
    double loudest = 0;
    int levels = 0;
    connect(&coach, &Coach::levelChanged, this, [&] {
        loudest = std::max(loudest, coach.level());
        ++levels;
    });
    coach.setConsent(true);
    coach.begin();
    QTRY_VERIFY_WITH_TIMEOUT(coach.live(), liveDeadline);
    QCOMPARE(coach.source(), QStringLiteral("Zoom Workplace"));
    QElapsedTimer listening;
    listening.start();

    QTRY_VERIFY_WITH_TIMEOUT(coach.words().toLower().contains(QStringLiteral("cancel")),
                             hearDeadline);
    // Speech shows on the meter, a few times a second at most.
    QVERIFY2(loudest > 0.3, qPrintable(QString::number(loudest)));
    QVERIFY(levels >= 1);
    // Allows six changes for every second begun: after 2500 ms the integer division gives 2, so up
    // to 6 * 3 = 18 pass.
    QVERIFY2(levels <= 6 * (listening.elapsed() / 1000 + 1), qPrintable(QString::number(levels)));
    // The expected cards come from the guide itself, so a change of its texts does not break the
    // test.
    QTRY_COMPARE_WITH_TIMEOUT(coach.cards(), cues(question), hearDeadline);
    // closedModel() names a port where no server answers, so the guide has to step in.
    QCOMPARE(coach.engine(), engine::State::Guide);
    QVERIFY2(coach.error().isEmpty(), qPrintable(coach.error()));
    QVERIFY(coach.live());
    // No Whisper model was chosen: PocketSphinx alone, which the footer is told, not an error.
    QVERIFY2(coach.speechNotice().startsWith(QStringLiteral("PocketSphinx only")),
             qPrintable(coach.speechNotice()));
    // Live from begin() on, without a break.
    QVERIFY(!lives.empty());
    // The inner find stops at the first true, the outer one looks for a false from there on:
    // {false, true, true} passes, {true, false} does not.
    QVERIFY(std::find(std::find(lives.begin(), lives.end(), true), lives.end(), false) ==
            lives.end());

    // The session is down when stop() returns, so the checks that follow do not wait.
    coach.stop();
    QVERIFY(!coach.live());
    QVERIFY(!coach.listener());
    QCOMPARE(coach.level(), 0.0);
}

// With the tiny Whisper model, the client's sentence shows first in PocketSphinx's live words,
// then Whisper's text of it replaces them as the final.
void TestEndToEnd::whisperFinal()
{
    const QString tiny = testhub::snapshot(QStringLiteral("openai/whisper-tiny"));
    QVERIFY2(!tiny.isEmpty(), "openai/whisper-tiny is needed in the tests' model cache");
    TestProgram program(closedModel(), m_server->socket());
    // This choice is the difference from speech(), which leaves it out and gets the "PocketSphinx
    // only" notice; here the notice must stay empty.
    program.finals.choose(tiny);
    Coach& coach = program.coach;
    const qint32 zoom =
        play(m_speech, QStringLiteral("application.name = \"Zoom Workplace\""), *m_server).pid();
    QVERIFY(choose(coach, {zoom}));
    QStringList shown;
    // Connected before listening starts, so shown.first() is the first text of the session, before
    // a final could replace it.
    connect(&coach, &Coach::wordsChanged, this, [&] { shown.append(coach.words()); });
    QVERIFY(listen(coach, zoom));

    // Whisper writes the question mark; PocketSphinx never does.
    QTRY_VERIFY_WITH_TIMEOUT(coach.history().contains(u'?'), hearDeadline);
    const QString final = coach.history().toLower();
    QVERIFY2(final.contains(QStringLiteral("happens")) && final.contains(QStringLiteral("cancel")),
             qPrintable(final));
    QVERIFY(!shown.isEmpty());
    QVERIFY2(!shown.first().contains(u'?'), qPrintable(shown.first()));
    QVERIFY(coach.speechNotice().isEmpty());
    QVERIFY2(coach.error().isEmpty(), qPrintable(coach.error()));
    QVERIFY(coach.live());
    coach.stop();
}

// A choice made by hand does not outlast a changed list: Firefox is selected and still playing,
// yet the new meeting application is preselected after the next listing.
void TestEndToEnd::secondChoice()
{
    TestProgram program(closedModel(), m_server->socket());
    Coach& coach = program.coach;
    // Held here and not in m_players, because this one player has to stop while the others go on.
    auto zoom = std::make_unique<Player>(
        m_tone, QStringLiteral("application.name = \"Zoom Workplace\""), m_server->environment());
    QVERIFY(zoom->start());
    const qint32 firefox =
        play(m_tone, QStringLiteral("application.name = \"Firefox\""), *m_server).pid();
    QVERIFY(choose(coach, {zoom->pid(), firefox}));
    coach.setSelected(firefox);

    // Zoom goes, Teams comes: the list is replaced and the choice made afresh.
    zoom->stop();
    const qint32 teams =
        play(m_tone, QStringLiteral("application.name = \"Microsoft Teams\""), *m_server).pid();
    // The comma operator runs choose() for its effect and lets the comparison decide. The result
    // of choose() would not do, since it also accepts a list that still contains Zoom. The outer
    // parentheses keep the commas from splitting the macro's argument.
    QTRY_VERIFY_WITH_TIMEOUT(
        (choose(coach, {teams, firefox}),
         coach.appList()->apps() == QList<App>{App{firefox, QStringLiteral("Firefox")},
                                               App{teams, QStringLiteral("Microsoft Teams")}}),
        listDeadline);
    QCOMPARE(coach.selected(), teams);
}

// A listing that fails must leave the picker as it was: open, with the same applications,
// selection and display.
void TestEndToEnd::unreachable()
{
    Server server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    TestProgram program(closedModel(), server.socket());
    Coach& coach = program.coach;
    const qint32 zoom =
        play(m_tone, QStringLiteral("application.name = \"Zoom Workplace\""), server).pid();
    QVERIFY(choose(coach, {zoom}));
    // Copies taken while the server still runs, to compare with after the failure.
    const QList<App> apps = coach.appList()->apps();
    const std::optional<AudioServer> display = coach.display();

    m_players.clear();
    server.stop();
    coach.choose();
    QTRY_VERIFY_WITH_TIMEOUT(!coach.loading(), listDeadline);
    const QString permission =
        QStringLiteral("Murmurline needs the PipeWire audio service. Start it or allow Murmurline "
                       "to use it, then choose the meeting app again. ");
    QVERIFY2(coach.error().startsWith(permission), qPrintable(coach.error()));
    // The fixed advice is followed by the cause, whose wording is left open; more than ten further
    // characters show that there is one.
    QVERIFY2(coach.error().size() > permission.size() + 10, qPrintable(coach.error()));
    QVERIFY(coach.choosing());
    QCOMPARE(coach.appList()->apps(), apps);
    QCOMPARE(coach.selected(), zoom);
    QCOMPARE(coach.display(), display);
}

// Two applications speak different sentences during the same session, and only the selected one
// may reach the words.
void TestEndToEnd::isolation()
{
    TestProgram program(closedModel(), m_server->socket());
    Coach& coach = program.coach;
    const qint32 zoom =
        play(m_speech, QStringLiteral("application.name = \"Zoom Workplace\""), *m_server).pid();
    const qint32 firefox =
        play(m_another, QStringLiteral("application.name = \"Firefox\""), *m_server).pid();
    QVERIFY(choose(coach, {zoom, firefox}));
    QVERIFY(listen(coach, zoom));

    QTRY_VERIFY_WITH_TIMEOUT(coach.words().toLower().contains(QStringLiteral("cancel")),
                             hearDeadline);
    // Both have spoken by now; only the chosen one was heard.
    QTRY_VERIFY_WITH_TIMEOUT(coach.history().toLower().count(QStringLiteral("cancel")) >= 2,
                             hearDeadline);
    // The live words are added so that a sentence without its final result is checked too; the
    // space keeps the two texts from running into one word.
    const QString heard = coach.history().toLower() + u' ' + coach.words().toLower();
    QVERIFY2(!heard.contains(QStringLiteral("friday")) &&
                 !heard.contains(QStringLiteral("everything")),
             qPrintable(heard));
    coach.stop();
}

// The shared Standin lets two streams, one after the other, belong to one process, so the pid
// stays the same. In test_restart.cpp the application returns under a new pid instead.
void TestEndToEnd::applicationReturns()
{
    TestProgram program(closedModel(), m_server->socket());
    Coach& coach = program.coach;
    auto process = std::make_shared<Standin>(m_server->socket());
    Playback& zoom = stream(m_tone, "Zoom Workplace", process);
    const qint32 pid = zoom.pid();
    QVERIFY(choose(coach, {pid}));
    QVERIFY(listen(coach, pid));

    // The meeting application goes away: the session stays live and quiet.
    QSignalSpy errors(&coach, &Coach::errorChanged);
    // The spies start once the session is live, so any count above zero is a change caused by the
    // stream going away.
    QSignalSpy lives(&coach, &Coach::liveChanged);
    zoom.stop();
    // There is no event to wait for when nothing should happen, so this gives a wrong error or
    // stop two seconds to show.
    QTest::qWait(2000);
    QVERIFY(coach.live());
    QCOMPARE(errors.count(), 0);
    QCOMPARE(lives.count(), 0);

    // It comes back with a new stream of the same process, opened after the start.
    stream(m_another, "Zoom Workplace", process);
    // The first stream played only the tone, so this word can come from the new stream alone.
    QTRY_VERIFY_WITH_TIMEOUT(coach.words().toLower().contains(QStringLiteral("friday")),
                             hearDeadline);
    QVERIFY(coach.live());
    QVERIFY(coach.error().isEmpty());
    coach.stop();
}

// Losing the daemon ends the session, unlike an application that goes away: one error, not live,
// and no listener.
void TestEndToEnd::daemonKilled()
{
    Server server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    TestProgram program(closedModel(), server.socket());
    Coach& coach = program.coach;
    const qint32 zoom =
        play(m_speech, QStringLiteral("application.name = \"Zoom Workplace\""), server).pid();
    QVERIFY(choose(coach, {zoom}));
    coach.setConsent(true);
    coach.begin();
    QTRY_VERIFY_WITH_TIMEOUT(coach.live(), liveDeadline);

    QSignalSpy errors(&coach, &Coach::errorChanged);
    QSignalSpy words(&coach, &Coach::wordsChanged);
    QSignalSpy cards(&coach, &Coach::cardsChanged);
    server.killDaemon();
    // The error is the one thing waited for. The session must already be down when it is seen, as
    // the next checks do not wait.
    QTRY_VERIFY_WITH_TIMEOUT(!coach.error().isEmpty(), listDeadline);
    QVERIFY2(coach.error().contains(QStringLiteral("PipeWire")), qPrintable(coach.error()));
    QVERIFY(!coach.live());
    QVERIFY(!coach.listener());
    QCOMPARE(errors.count(), 1);

    // Nothing reaches the session any more.
    const qsizetype wordsThen = words.count();
    // Words and cards may have changed before the daemon went, so they are compared with the
    // counts of this moment, while the errors must still be exactly one.
    const qsizetype cardsThen = cards.count();
    QTest::qWait(2000);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(words.count(), wordsThen);
    QCOMPARE(cards.count(), cardsThen);
    // cleanup() would come too late for the order: the local server is destroyed when this
    // function returns, and the players should go before it.
    m_players.clear();
}

// A QCoreApplication is enough: the waits need an event loop, but no display.
QTEST_GUILESS_MAIN(TestEndToEnd)
#include "test_endtoend.moc"
