#include "endtoendrig.h"
#include "support/simulated.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

using simulated::Player;
using simulated::Server;

namespace {

const QString zoom = QStringLiteral("application.name = \"Zoom Workplace\"");

} // namespace

// The chosen meeting application going quiet and restarting, through the real Coach on a
// private PipeWire: listening waits for it and follows it to its new process.
class TestRestart : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void followsNewProcess();

private:
    // Lists until `pid` is a candidate, then starts listening to it; true once live.
    bool listen(Coach& coach, qint32 pid);

    QTemporaryDir m_directory;
    Server m_server;
    QString m_first;
    QString m_second;
};

void TestRestart::initTestCase()
{
    QVERIFY(m_directory.isValid());
    m_first = speechFile(m_directory, QStringLiteral("What happens if we need to cancel?"),
                         QStringLiteral("a.wav"), 3);
    m_second = speechFile(m_directory, QStringLiteral("Could you have everything ready by Friday?"),
                          QStringLiteral("b.wav"), 3);
    QVERIFY(!m_first.isEmpty() && !m_second.isEmpty());
    QVERIFY2(m_server.start(),
             qPrintable(QStringLiteral("a private PipeWire is needed: %1").arg(m_server.error())));
}

bool TestRestart::listen(Coach& coach, qint32 pid)
{
    const auto listed = [&] {
        coach.choose();
        if (!QTest::qWaitFor([&] { return !coach.loading(); }, listDeadline))
            return false;
        const QList<App> apps = coach.appList()->apps();
        return std::any_of(apps.begin(), apps.end(),
                           [pid](const App& app) { return app.pid == pid; });
    };
    if (!QTest::qWaitFor(listed, listDeadline))
        return false;
    coach.setSelected(pid);
    coach.setConsent(true);
    coach.begin();
    return QTest::qWaitFor([&] { return coach.live(); }, liveDeadline);
}

void TestRestart::followsNewProcess()
{
    Program program(closedModel(), m_server.socket());
    Coach& coach = program.coach;
    Player first(m_first, zoom, m_server.environment());
    QVERIFY2(first.start(), qPrintable(first.error()));
    QVERIFY(listen(coach, first.pid()));
    QTRY_VERIFY_WITH_TIMEOUT(coach.words().toLower().contains(QStringLiteral("cancel")),
                             hearDeadline);
    QVERIFY(!coach.waiting());

    // The application's process ends: listening goes on, waiting for its audio.
    QSignalSpy errors(&coach, &Coach::errorChanged);
    QSignalSpy lives(&coach, &Coach::liveChanged);
    first.stop();
    QTRY_VERIFY_WITH_TIMEOUT(coach.waiting(), listDeadline);
    QVERIFY(coach.live());

    // It starts again as a new process of the same application and speaks: heard again, and
    // the wait is over.
    Player second(m_second, zoom, m_server.environment());
    QVERIFY2(second.start(), qPrintable(second.error()));
    QVERIFY(second.pid() != first.pid());
    QTRY_VERIFY_WITH_TIMEOUT(!coach.waiting(), listDeadline);
    QTRY_VERIFY_WITH_TIMEOUT(coach.words().toLower().contains(QStringLiteral("friday")),
                             hearDeadline);
    QVERIFY(!coach.waiting());
    QVERIFY(coach.live());
    QCOMPARE(errors.count(), 0);
    QCOMPARE(lives.count(), 0);

    // It closes its audio again, and the session is stopped: the wait ends with it.
    second.stop();
    QTRY_VERIFY_WITH_TIMEOUT(coach.waiting(), listDeadline);
    coach.stop();
    QVERIFY(!coach.waiting());
    QVERIFY(!coach.live());
    // The cancelled coaching task ends before the Coach goes.
    QTRY_COMPARE_WITH_TIMEOUT(coach.tasks(), 0, listDeadline);
}

QTEST_GUILESS_MAIN(TestRestart)
#include "test_restart.moc"
