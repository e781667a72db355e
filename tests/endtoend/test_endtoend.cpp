#include "coaching/guide.h"
#include "coaching/localmodel.h"
#include "listening/listener.h"
#include "listening/pipewire.h"
#include "listening/sphinx.h"
#include "session/coach.h"
#include "simulated.h"

// A test without a GUI: keep QtTest's GUI helpers (and X11's own `Display`) out.
#undef QT_GUI_LIB

#include <QCoreApplication>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

using simulated::Player;
using simulated::Server;

namespace {

const QString question = QStringLiteral("What happens if we need to cancel?");

// A loopback port that nothing listens on.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// Runs the event loop until the task has finished; its result.
template <typename T> T finish(QCoro::Task<T> task)
{
    std::optional<T> result;
    QEventLoop loop;
    auto done = std::move(task).then([&](T value) {
        result.emplace(std::move(value));
        loop.quit();
    });
    if (!result)
        loop.exec();
    return std::move(*result);
}

// The program's own parts, as the host puts them together, on one PipeWire server.
struct Program {
    explicit Program(const QString& socket)
        : pipewire(socket), model([] {
              LocalModel::Settings settings;
              settings.url = QStringLiteral("http://127.0.0.1:%1/v1").arg(closedPort());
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

// The whole road through the real Coach: a simulated meeting application on a private PipeWire,
// capture, PocketSphinx, the coaching pipeline and the practice guide.
class TestEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void listing();
    void speech();
    void daemonKilled();

private:
    Player& play(const QString& file, const QString& properties, const Server& server);
    // Lists until every pid is a candidate (or may not be one) and the picker is open.
    bool choose(Coach& coach, const std::vector<qint32>& pids);

    QTemporaryDir m_directory;
    std::unique_ptr<Server> m_server;
    std::vector<std::unique_ptr<Player>> m_players;
    QString m_tone;
    QString m_speech;
};

void TestEndToEnd::initTestCase()
{
    QVERIFY(m_directory.isValid());
    m_tone = m_directory.filePath(QStringLiteral("tone.wav"));
    QVERIFY(simulated::writeWave(m_tone, simulated::tone(440, 120, 48000), 48000));

    const QString sentence = m_directory.filePath(QStringLiteral("sentence.wav"));
    const QString error = simulated::speak(question, sentence);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    int rate = 0;
    const QVector<qint16> spoken = simulated::readWave(sentence, &rate);
    QVERIFY(!spoken.isEmpty());
    // Quiet first, so that listening has begun before the client speaks; then the question a
    // few times over.
    QVector<qint16> all = simulated::silence(6, rate);
    for (int repeat = 0; repeat < 6; ++repeat)
        all += spoken + simulated::silence(2.5, rate);
    m_speech = m_directory.filePath(QStringLiteral("speech.wav"));
    QVERIFY(simulated::writeWave(m_speech, all, rate));

    m_server = std::make_unique<Server>();
    QVERIFY2(m_server->start(),
             qPrintable(QStringLiteral("a private PipeWire is needed: %1").arg(m_server->error())));
}

void TestEndToEnd::cleanup()
{
    m_players.clear();
}

Player& TestEndToEnd::play(const QString& file, const QString& properties, const Server& server)
{
    m_players.push_back(std::make_unique<Player>(file, properties, server.environment()));
    Player& player = *m_players.back();
    if (!player.start())
        qFatal("%s", qPrintable(player.error()));
    return player;
}

bool TestEndToEnd::choose(Coach& coach, const std::vector<qint32>& pids)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        coach.choose();
        if (!QTest::qWaitFor([&] { return !coach.loading(); }, 10000))
            return false;
        int found = 0;
        for (const App& app : coach.apps())
            found += std::count(pids.begin(), pids.end(), app.pid) ? 1 : 0;
        if (found == int(pids.size()) && coach.choosing())
            return true;
        QTest::qWait(100);
    }
    return false;
}

void TestEndToEnd::listing()
{
    Program program(m_server->socket());
    Coach& coach = program.coach;
    const qint32 zoom =
        play(m_tone, QStringLiteral("application.name = \"Zoom Workplace\""), *m_server).pid();
    const qint32 firefox =
        play(m_tone, QStringLiteral("application.name = \"Firefox\""), *m_server).pid();
    const qint32 nameless =
        play(m_tone, QStringLiteral("application.name = \"\""), *m_server).pid();
    const qint32 own = qint32(QCoreApplication::applicationPid());
    play(m_tone,
         QStringLiteral("application.name = \"Murmurline\" application.process.id = %1")
             .arg(QCoreApplication::applicationPid()),
         *m_server);
    // The nameless one and this program itself are listed by the service...
    bool listed = false;
    for (int attempt = 0; attempt < 100 && !listed; ++attempt) {
        const Outcome<Content> content = finish(program.pipewire.content());
        int found = 0;
        for (const App& app : content ? content.value().applications : QList<App>())
            found += app.pid == nameless || app.pid == own ? 1 : 0;
        listed = found == 2;
        if (!listed)
            QTest::qWait(100);
    }
    QVERIFY(listed);
    // ...but are no candidates.
    QVERIFY(choose(coach, {zoom, firefox}));

    const QList<App> expected{App{firefox, QStringLiteral("Firefox")},
                              App{zoom, QStringLiteral("Zoom Workplace")}};
    QCOMPARE(coach.apps(), expected);
    QCOMPARE(coach.selected(), zoom);
    QVERIFY(coach.choosing());
    QVERIFY(!coach.loading());
    QVERIFY(coach.display().has_value());
    QVERIFY(coach.error().isEmpty());
}

void TestEndToEnd::speech()
{
    Program program(m_server->socket());
    Coach& coach = program.coach;
    const qint32 zoom =
        play(m_speech, QStringLiteral("application.name = \"Zoom Workplace\""), *m_server).pid();
    QVERIFY(choose(coach, {zoom}));
    QCOMPARE(coach.selected(), zoom);

    std::vector<bool> lives;
    connect(&coach, &Coach::liveChanged, this, [&] { lives.push_back(coach.live()); });
    coach.setConsent(true);
    coach.begin();
    QTRY_VERIFY_WITH_TIMEOUT(coach.live(), 30000);
    QCOMPARE(coach.source(), QStringLiteral("Zoom Workplace"));

    QTRY_VERIFY_WITH_TIMEOUT(coach.words().toLower().contains(QStringLiteral("cancel")), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(coach.cards(), cues(question), 30000);
    QCOMPARE(coach.engine(), QStringLiteral("Practice guide"));
    QVERIFY2(coach.error().isEmpty(), qPrintable(coach.error()));
    QVERIFY(coach.live());
    // Live from begin() on, without a break.
    QVERIFY(!lives.empty());
    QVERIFY(std::find(std::find(lives.begin(), lives.end(), true), lives.end(), false) ==
            lives.end());

    coach.stop();
    QVERIFY(!coach.live());
    QVERIFY(!coach.listener());
}

void TestEndToEnd::daemonKilled()
{
    Server server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    Program program(server.socket());
    Coach& coach = program.coach;
    const qint32 zoom =
        play(m_speech, QStringLiteral("application.name = \"Zoom Workplace\""), server).pid();
    QVERIFY(choose(coach, {zoom}));
    coach.setConsent(true);
    coach.begin();
    QTRY_VERIFY_WITH_TIMEOUT(coach.live(), 30000);

    QSignalSpy errors(&coach, &Coach::errorChanged);
    QSignalSpy words(&coach, &Coach::wordsChanged);
    QSignalSpy cards(&coach, &Coach::cardsChanged);
    server.killDaemon();
    QTRY_VERIFY_WITH_TIMEOUT(!coach.error().isEmpty(), 20000);
    QVERIFY2(coach.error().contains(QStringLiteral("PipeWire")), qPrintable(coach.error()));
    QVERIFY(!coach.live());
    QVERIFY(!coach.listener());
    QCOMPARE(errors.count(), 1);

    // Nothing reaches the session any more.
    const qsizetype wordsThen = words.count();
    const qsizetype cardsThen = cards.count();
    QTest::qWait(2000);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(words.count(), wordsThen);
    QCOMPARE(cards.count(), cardsThen);
    m_players.clear();
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "test_endtoend.moc"
