/*
 * Drives the Desk window through clicks and keys and checks both what QML shows and what the
 * window itself reports. Each test runs once per row of its data function. Pinning is followed
 * through a full off and on cycle, while hiding first goes live so that the session can be seen to
 * outlast the minimised window.
 */
#include "deskfixture.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// The header's pin and hide buttons.
class TestHeader : public DeskFixture {
    Q_OBJECT

private slots:
    void pin_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("found");
        QTest::newRow("window titled Murmurline") << QStringLiteral("Murmurline") << true;
        // The Desk's own window is switched, whatever its title.
        QTest::newRow("another title") << QStringLiteral("murmurline") << true;
    }

    void pin()
    {
        QFETCH(QString, title);
        QFETCH(bool, found);

        window()->setTitle(title);
        QQuickItem* button = item(QStringLiteral("pinButton"));
        QCOMPARE(button->property("symbol").toString(), QStringLiteral("pin.fill"));
        QVERIFY(click(button));
        QCOMPARE(button->property("symbol").toString(), QStringLiteral("pin"));
        // `found` is true in both rows, so `!found` is false and the first click must have cleared
        // the hint.
        QCOMPARE(bool(window()->flags() & Qt::WindowStaysOnTopHint), !found);
        QVERIFY(click(button));
        QCOMPARE(button->property("symbol").toString(), QStringLiteral("pin.fill"));
        QVERIFY(window()->flags() & Qt::WindowStaysOnTopHint);
    }

    // Hiding minimises the window; listening goes on.
    void hide_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("hide button") << false;
        QTest::newRow("Ctrl+H") << true;
    }

    void hide()
    {
        QFETCH(bool, byKey);

        QVERIFY(goLive());
        if (byKey)
            key(Qt::Key_H, Qt::ControlModifier);
        else
            QVERIFY(click(QStringLiteral("hideButton")));
        // Polled, as a window system may apply the minimised state after the click or key has
        // returned.
        QTRY_VERIFY(window()->windowStates() & Qt::WindowMinimized);
        QVERIFY(field("live").toBool());
        // The `live` flag alone would not show that speech still gets through, so a phrase is
        // heard while minimised.
        QVERIFY(hear(QStringLiteral("still there")));
    }
};

QTEST_MAIN(TestHeader)
#include "test_header.moc"
