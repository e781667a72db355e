#include "deskfixture.h"

#include <QQuickItem>
#include <QTest>

// Before a call often nothing plays sound yet, so the picker has nothing to list.
class TestEmptyPicker : public DeskFixture {
    Q_OBJECT

private slots:
    // With nothing playing sound the panel says why and what to do, and lists again in place.
    void emptyPickerListsAgain()
    {
        rig->offer({});
        QVERIFY(click(QStringLiteral("mainAction")));
        QVERIFY(becomes("choosing"));
        draw();
        QVERIFY(shows(QStringLiteral("emptyHint")));
        const QString hint = item(QStringLiteral("emptyHint"))->property("text").toString();
        QVERIFY2(hint.contains(QStringLiteral("No application is playing sound")),
                 qPrintable(hint));
        QVERIFY2(hint.contains(QStringLiteral("Start the call")), qPrintable(hint));
        QVERIFY(!item(QStringLiteral("appPicker"))->isEnabled());
        QVERIFY(!item(QStringLiteral("startButton"))->isEnabled());

        // Listing again: the button says so and waits while the listing runs.
        rig->holdListing(true);
        rig->offer({{22, QStringLiteral("Zoom")}});
        QVERIFY(click(QStringLiteral("listAgainButton")));
        QTRY_VERIFY(field("loading").toBool());
        QCOMPARE(item(QStringLiteral("listAgainButton"))->property("text").toString(),
                 QStringLiteral("Listing\u2026"));
        QVERIFY(!item(QStringLiteral("listAgainButton"))->isEnabled());
        rig->holdListing(false);
        rig->releaseListing();
        QTRY_VERIFY(!field("loading").toBool());

        QVERIFY(field("choosing").toBool());
        QCOMPARE(field("selected").toInt(), 22);
        draw();
        QVERIFY(!shows(QStringLiteral("emptyHint")));
        QVERIFY(shows(QStringLiteral("pickerPanel")));
        QVERIFY(item(QStringLiteral("appPicker"))->isEnabled());
        QCOMPARE(item(QStringLiteral("appPicker"))->property("displayText").toString(),
                 QStringLiteral("Zoom"));
        QVERIFY(click(QStringLiteral("consentBox")));
        QVERIFY(item(QStringLiteral("startButton"))->isEnabled());
    }
};

QTEST_MAIN(TestEmptyPicker)
#include "test_emptypicker.moc"
