#include "coaching/localmodel.h"
#include "listening/listener.h"
#include "listening/pipewire/pipewire.h"
#include "listening/sphinx/sphinx.h"
#include "session/coach.h"
#include "support/simulated.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

using simulated::Player;
using simulated::Server;

namespace {

const QString zoom = QStringLiteral("application.name = \"Zoom Workplace\"");

// Deadlines that only bound a hang: on a busy machine (two cores, the sanitized build) listing,
// loading the speech model and decoding in real time all take many times longer than alone.
constexpr int listDeadline = 60000;
constexpr int liveDeadline = 120000;
constexpr int hearDeadline = 120000;

// The program's own parts, as the host puts them together, on one PipeWire server; the model
// server's port is closed, so the practice guide answers.
struct Program {
    explicit Program(const QString& socket)
        : pipewire(socket), model([] {
              QTcpServer closed;
              closed.listen(QHostAddress::LocalHost, 0);
              LocalModel::Settings settings;
              settings.url = QStringLiteral("http://127.0.0.1:%1/v1").arg(closed.serverPort());
              return settings;
          }()),
          coach(model, pipewire, [this] { return std::make_shared<Listener>(sphinx, pipewire); })
    {
    }

    PipeWire pipewire;
    Sphinx sphinx;
    LocalModel model;
    Coach coach;
};

} // namespace

// The chosen meeting application going quiet and restarting, through the real Coach on a
// private PipeWire: listening waits for it and follows it to its new process.
class TestRestart : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void followsNewProcess();

private:
    // A WAV file that says `text` a few times, after a pause.
    QString speech(const QString& text, const QString& name);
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
    m_first = speech(QStringLiteral("What happens if we need to cancel?"), QStringLiteral("a.wav"));
    m_second = speech(QStringLiteral("Could you have everything ready by Friday?"),
                      QStringLiteral("b.wav"));
    QVERIFY(!m_first.isEmpty() && !m_second.isEmpty());
    QVERIFY2(m_server.start(),
             qPrintable(QStringLiteral("a private PipeWire is needed: %1").arg(m_server.error())));
}

QString TestRestart::speech(const QString& text, const QString& name)
{
    // Quiet first, so that listening has begun before the client speaks.
    const QString file = m_directory.filePath(name);
    if (const QString error = simulated::repeatedSpeech(text, file, 3); !error.isEmpty()) {
        qWarning("%s", qPrintable(error));
        return {};
    }
    return file;
}

bool TestRestart::listen(Coach& coach, qint32 pid)
{
    const auto listed = [&] {
        coach.choose();
        if (!QTest::qWaitFor([&] { return !coach.loading(); }, listDeadline))
            return false;
        const QList<App> apps = coach.apps();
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
    Program program(m_server.socket());
    Coach& coach = program.coach;
    Player first(m_first, zoom, m_server.environment());
    QVERIFY2(first.start(), qPrintable(first.error()));
    QVERIFY(listen(coach, first.pid()));
    QTRY_VERIFY_WITH_TIMEOUT(coach.words().toLower().contains(QStringLiteral("cancel")), hearDeadline);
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
    QTRY_VERIFY_WITH_TIMEOUT(coach.words().toLower().contains(QStringLiteral("friday")), hearDeadline);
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
