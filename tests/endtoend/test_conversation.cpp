// A client as a real call brings them, through the real Coach on a private PipeWire: sentences
// that follow each other with a short pause, and a voice that went through a meeting codec.

#include "coaching/guide.h"
#include "endtoendrig.h"
#include "listening/listener.h"
#include "support/simulated.h"
#include "support/voice.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

using simulated::Player;
using simulated::Server;

namespace {

// The decoder ends an utterance 0.45 s after the voice stops, so after a pause of 0.55 s the next
// sentence starts about 0.1 s after the first one's final result, while the Listener waits its
// 0.25 s before the next recognition task.
constexpr double pauseSeconds = 0.55;

// The voice alone: festival leaves up to half a second of quiet around a sentence.
QVector<qint16> kal(const QString& text)
{
    const QVector<qint16> spoken = voice::festival(text, QStringLiteral("(voice_kal_diphone)"));
    const auto loud = [](qint16 sample) { return std::abs(int(sample)) > 300; };
    const auto begin = std::find_if(spoken.begin(), spoken.end(), loud);
    const auto end = std::find_if(spoken.rbegin(), spoken.rend(), loud).base();
    return begin < end ? QVector<qint16>(begin, end) : QVector<qint16>();
}

QStringList words(const QString& text)
{
    QString plain = text.toLower();
    plain.remove(QRegularExpression(QStringLiteral("[^a-z' ]")));
    return plain.split(u' ', Qt::SkipEmptyParts);
}

// `lead` seconds of quiet, then `part` over and over with 3 s between, for about 100 seconds.
QString repeated(const QTemporaryDir& directory, const QString& name, const QVector<qint16>& part,
                 double lead)
{
    QVector<qint16> all = voice::silence(lead);
    while (all.size() < 100 * voice::rate)
        all += part + voice::silence(3);
    const QString file = directory.filePath(name);
    return voice::writeWave(file, all) ? file : QString();
}

} // namespace

class TestConversation : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void shortPause_data();
    void shortPause();
    void meetingCodec_data();
    void meetingCodec();

private:
    // Starts listening to a simulated meeting application playing `file`; true once live.
    bool listen(Coach& coach, const QString& file);

    QTemporaryDir m_directory;
    std::unique_ptr<Server> m_server;
    std::unique_ptr<Player> m_player;
};

void TestConversation::initTestCase()
{
    QVERIFY(m_directory.isValid());
    m_server = std::make_unique<Server>();
    QVERIFY2(m_server->start(),
             qPrintable(QStringLiteral("a private PipeWire is needed: %1").arg(m_server->error())));
}

void TestConversation::cleanup()
{
    m_player.reset();
}

bool TestConversation::listen(Coach& coach, const QString& file)
{
    m_player = std::make_unique<Player>(
        file, QStringLiteral("application.name = \"Zoom Workplace\""), m_server->environment());
    if (!m_player->start())
        return false;
    for (const QDeadlineTimer deadline(listDeadline); !deadline.hasExpired();) {
        coach.choose();
        if (!QTest::qWaitFor([&] { return !coach.loading(); }, listDeadline))
            return false;
        if (coach.choosing() && coach.selected() == m_player->pid())
            break;
        QTest::qWait(100);
    }
    if (coach.selected() != m_player->pid())
        return false;
    coach.setConsent(true);
    coach.begin();
    return QTest::qWaitFor([&] { return coach.live(); }, liveDeadline);
}

void TestConversation::shortPause_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("cheaper option") << "Could you have everything ready by Friday?"
                                    << "Is there a cheaper option?";
    QTest::newRow("colleague") << "What happens if we need to cancel?"
                               << "Can my colleague join the call?";
}

// Both sentences come out with their first words: what the application plays while one
// recognition task has ended and the next has not begun is heard by the next one.
void TestConversation::shortPause()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    const QVector<qint16> one = kal(first);
    const QVector<qint16> two = kal(second);
    QVERIFY2(!one.isEmpty() && !two.isEmpty(), "festival's kal voice could not speak");
    const QString file = repeated(m_directory, QStringLiteral("pair.wav"),
                                  one + voice::silence(pauseSeconds) + two, 6);
    QVERIFY(!file.isEmpty());

    TestProgram program(closedModel(), m_server->socket());
    Coach& coach = program.coach;
    QVERIFY(listen(coach, file));
    Listener* listener = coach.listener();
    QVERIFY(listener);
    QStringList finals;
    // The connection ends with this function, like the list it writes to.
    QObject scope;
    QObject::connect(listener, &Listener::update, &scope,
                     [&finals](const QString& text, bool isFinal) {
                         if (isFinal && !text.isEmpty())
                             finals.append(text);
                     });

    // The first pair may be cut by the start of listening; a later one is heard whole.
    const QStringList said = words(first);
    const QStringList next = words(second);
    const auto heard = [&] {
        for (qsizetype i = 0; i + 1 < finals.size(); ++i) {
            const QStringList a = words(finals[i]);
            const QStringList b = words(finals[i + 1]);
            if (a.size() >= 2 && b.size() >= 2 && a.mid(0, 2) == said.mid(0, 2) &&
                b.mid(0, 2) == next.mid(0, 2) && a.last() == said.last() && b.last() == next.last())
                return true;
        }
        return false;
    };
    // Four pairs; with the first word lost none would do.
    const bool found =
        QTest::qWaitFor([&] { return heard() || finals.size() >= 10; }, hearDeadline);
    QVERIFY2(found && heard(), qPrintable(finals.join(QStringLiteral(" / "))));
    QVERIFY2(coach.error().isEmpty(), qPrintable(coach.error()));
    coach.stop();
}

void TestConversation::meetingCodec_data()
{
    QTest::addColumn<int>("kilobits");
    QTest::newRow("Opus 24 kbit/s") << 24;
    QTest::newRow("Opus 16 kbit/s") << 16;
}

// A voice as a meeting application delivers it, encoded with Opus and decoded again, is heard
// with the keyword that picks its cards.
void TestConversation::meetingCodec()
{
    QFETCH(int, kilobits);
    const QString question = QStringLiteral("What happens if we need to cancel?");
    const QVector<qint16> spoken = kal(question);
    QVERIFY2(!spoken.isEmpty(), "festival's kal voice could not speak");
    const QVector<qint16> coded = voice::opus(spoken, kilobits);
    QVERIFY2(!coded.isEmpty(), "ffmpeg could not encode and decode Opus");
    // The codec changed the sound but kept the voice.
    QVERIFY(coded != spoken);
    QVERIFY(voice::loudness(coded) > 0.5 * voice::loudness(spoken));
    const QString file = repeated(m_directory, QStringLiteral("coded.wav"), coded, 6);
    QVERIFY(!file.isEmpty());

    TestProgram program(closedModel(), m_server->socket());
    Coach& coach = program.coach;
    QVERIFY(listen(coach, file));
    QTRY_VERIFY_WITH_TIMEOUT(coach.words().toLower().contains(QStringLiteral("cancel")),
                             hearDeadline);
    QTRY_COMPARE_WITH_TIMEOUT(coach.cards(), cues(question), hearDeadline);
    QVERIFY2(coach.error().isEmpty(), qPrintable(coach.error()));
    coach.stop();
}

QTEST_GUILESS_MAIN(TestConversation)
#include "test_conversation.moc"
