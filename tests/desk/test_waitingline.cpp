#include "deskfixture.h"

#include <QQuickItem>
#include <QTest>

// The line that says listening waits for the chosen application's audio.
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
};

QTEST_MAIN(TestWaitingLine)
#include "test_waitingline.moc"
