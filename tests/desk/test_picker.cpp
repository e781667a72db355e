#include "deskfixture.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// The picker: starting needs consent and an application; cancelling and stopping clear consent.
class TestPicker : public DeskFixture {
    Q_OBJECT

private slots:
    void stopListeningClearsConsent()
    {
        QVERIFY(goLive());
        QVERIFY(click(QStringLiteral("mainAction")));
        QTRY_VERIFY(!field("live").toBool());
        QVERIFY(!field("consent").toBool());
        QCOMPARE(text(QStringLiteral("mainAction")), QStringLiteral("Choose meeting app"));
        QVERIFY(openPicker());
        QVERIFY(!item(QStringLiteral("consentBox"))->property("checked").toBool());
        QVERIFY(!item(QStringLiteral("startButton"))->isEnabled());
    }

    // "Start listening" needs both the consent and a selected application.
    void startNeedsConsent()
    {
        QVERIFY(openPicker());
        QCOMPARE(field("selected").toInt(), 22);
        QCOMPARE(item(QStringLiteral("appPicker"))->property("displayText").toString(),
                 QStringLiteral("Zoom"));
        QVERIFY(!item(QStringLiteral("startButton"))->isEnabled());
        QVERIFY(click(QStringLiteral("consentBox")));
        QVERIFY(field("consent").toBool());
        QVERIFY(item(QStringLiteral("startButton"))->isEnabled());
        QVERIFY(click(QStringLiteral("consentBox")));
        QVERIFY(!field("consent").toBool());
        QVERIFY(!item(QStringLiteral("startButton"))->isEnabled());
    }

    void startNeedsAnApp()
    {
        rig->offer({});
        QVERIFY(click(QStringLiteral("mainAction")));
        QTRY_VERIFY(field("choosing").toBool());
        QCOMPARE(field("selected").toInt(), 0);
        QCOMPARE(item(QStringLiteral("appPicker"))->property("currentIndex").toInt(), -1);
        QVERIFY(click(QStringLiteral("consentBox")));
        QVERIFY(field("consent").toBool());
        QVERIFY(!item(QStringLiteral("startButton"))->isEnabled());
    }

    void choosingAnAppEnablesStart()
    {
        QVERIFY(openPicker());
        // No entry matches a selection of 0, so none shows as chosen.
        coach()->setProperty("selected", 0);
        QTRY_COMPARE(item(QStringLiteral("appPicker"))->property("currentIndex").toInt(), -1);
        QVERIFY(click(QStringLiteral("consentBox")));
        QVERIFY(!item(QStringLiteral("startButton"))->isEnabled());
        QVERIFY(pick(QStringLiteral("Firefox")));
        QTRY_COMPARE(field("selected").toInt(), 11);
        QVERIFY(item(QStringLiteral("startButton"))->isEnabled());
        QVERIFY(click(QStringLiteral("startButton")));
        QTRY_VERIFY(field("live").toBool());
        QCOMPARE(field("source").toString(), QStringLiteral("Firefox"));
    }

    void cancelClosesThePicker()
    {
        QVERIFY(openPicker());
        QVERIFY(click(QStringLiteral("consentBox")));
        QVERIFY(click(QStringLiteral("cancelButton")));
        QTRY_VERIFY(!field("choosing").toBool());
        QVERIFY(!field("consent").toBool());
        QVERIFY(!field("live").toBool());
        draw();
        QVERIFY(shows(QStringLiteral("emptyState")));
        QVERIFY(shows(QStringLiteral("mainAction")));
        QVERIFY(openPicker());
        QVERIFY(!item(QStringLiteral("consentBox"))->property("checked").toBool());
    }
};

QTEST_MAIN(TestPicker)
#include "test_picker.moc"
