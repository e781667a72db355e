#include "deskfixture.h"

#include <QQuickItem>
#include <QTest>

// While listening: the line that says it waits for the chosen application's audio, and the
// meter that shows how loud that audio is.
class TestWaitingLine : public DeskFixture {
    Q_OBJECT

private slots:
    void waitingLine_data()
    {
        QTest::addColumn<bool>("hearing");
        QTest::newRow("before any words") << false;
        QTest::newRow("over the transcript") << true;
    }

    // Shows while no stream of the application feeds the capture, and goes when one does or
    // when listening stops.
    void waitingLine()
    {
        QFETCH(bool, hearing);

        QVERIFY(goLive());
        if (hearing)
            QVERIFY(hear(QStringLiteral("can we add a second site")));
        QQuickItem* line = item(QStringLiteral("waitingLine"));
        QVERIFY(line);
        rig->feed(true);
        QVERIFY(!line->isVisible());

        rig->feed(false);
        QTRY_VERIFY(line->isVisible());
        QCOMPARE(line->property("text").toString(),
                 QStringLiteral("Waiting for audio from Zoom\u2026"));
        QVERIFY(field("live").toBool());
        rig->feed(true);
        QTRY_VERIFY(!line->isVisible());

        rig->feed(false);
        QTRY_VERIFY(line->isVisible());
        QVERIFY(click(QStringLiteral("mainAction")));
        QTRY_VERIFY(!field("live").toBool());
        QVERIFY(!line->isVisible());
    }

    // Beside the source name while live: lit bars for sound, none for silence or no feed.
    void levelMeter_data()
    {
        QTest::addColumn<bool>("hearing");
        QTest::newRow("beside the title") << false;
        QTest::newRow("beside the source tag") << true;
    }

    void levelMeter()
    {
        QFETCH(bool, hearing);
        QVERIFY(goLive());
        rig->feed(true);
        if (hearing)
            QVERIFY(hear(QStringLiteral("can we add a second site")));
        QQuickItem* meter =
            item(hearing ? QStringLiteral("levelMeter") : QStringLiteral("titleMeter"));
        QVERIFY(meter);
        QTRY_VERIFY(meter->isVisible());
        QCOMPARE(meter->property("lit").toInt(), 0);

        rig->deliver(QVector<qint16>(3200, 8000));
        QTRY_VERIFY(meter->property("lit").toInt() >= 4);
        rig->deliver(QVector<qint16>(3200, 0));
        QTRY_COMPARE(meter->property("lit").toInt(), 0);
        rig->deliver(QVector<qint16>(3200, 300));
        QTRY_VERIFY(meter->property("lit").toInt() > 0);
        rig->feed(false);
        QTRY_COMPARE(meter->property("lit").toInt(), 0);

        QVERIFY(click(QStringLiteral("mainAction")));
        QTRY_VERIFY(!field("live").toBool());
        QVERIFY(!meter->isVisible());
        QCOMPARE(field("level").toDouble(), 0.0);
    }
};

QTEST_MAIN(TestWaitingLine)
#include "test_waitingline.moc"
