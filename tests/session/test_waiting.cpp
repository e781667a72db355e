#include "controlfixture.h"
#include "doubles/scriptedcapture.h"
#include "listening/listener.h"

#include <QSignalSpy>
#include <QTest>

// Waiting for the chosen application's audio: what capture says about its streams reaches the
// Coach's `waiting` through the real Listener, while listening goes on.
class TestWaiting : public ControlFixture {
    Q_OBJECT
private slots:
    void followsFeed_data();
    void followsFeed();
    void endsWithStop();
};

void TestWaiting::followsFeed_data()
{
    QTest::addColumn<QList<bool>>("feeds");
    QTest::newRow("streams from the start") << QList<bool>{true};
    QTest::newRow("none at the start") << QList<bool>{false};
    QTest::newRow("quiet, then back") << QList<bool>{true, false, true};
    QTest::newRow("restarting twice") << QList<bool>{true, false, true, false, true};
}

// Every report shows at once, with one notification each, and listening never stops for it.
void TestWaiting::followsFeed()
{
    QFETCH(QList<bool>, feeds);
    QVERIFY(listen());
    QVERIFY(m_coach->live());
    QVERIFY(!m_coach->waiting());
    QSignalSpy waits(m_coach.get(), &Coach::waitingChanged);
    QSignalSpy lives(m_coach.get(), &Coach::liveChanged);

    for (qsizetype index = 0; index < feeds.size(); ++index) {
        m_capture->feed(feeds[index]);
        QCOMPARE(m_coach->waiting(), !feeds[index]);
        QCOMPARE(waits.count(), index + 1);
    }
    QVERIFY(m_coach->live());
    QCOMPARE(lives.count(), 0);
    QVERIFY(m_coach->error().isEmpty());
    QCOMPARE(m_capture->last()->stopsNow, 0);
}

// stop() ends the wait, and a report that comes after it changes nothing.
void TestWaiting::endsWithStop()
{
    QVERIFY(listen());
    m_capture->feed(false);
    QVERIFY(m_coach->waiting());
    m_coach->stop();
    QVERIFY(!m_coach->waiting());

    QSignalSpy waits(m_coach.get(), &Coach::waitingChanged);
    m_capture->feed(false);
    m_capture->feed(true);
    QVERIFY(!m_coach->waiting());
    QCOMPARE(waits.count(), 0);
}

QTEST_GUILESS_MAIN(TestWaiting)
#include "test_waiting.moc"
