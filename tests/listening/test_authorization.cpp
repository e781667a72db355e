/*
 * Drives a Listener through its start against the rig's controllable speech service and checks how
 * far it gets. A case sets the service's answer or its recognizers first, calls begin(), and waits
 * up to five seconds for the start to return before it reads any result. The evidence is what the
 * rig has recorded: failures, locales asked for, tasks and streams. A refusal or a lack of
 * recognizers shows up as a failure message, while the start itself returns without an error.
 */
#include "listenerrig.h"

#include <QTest>

// The Listener's start up to its first task: authorization, stops while it is asked, denial, and
// the choice of a recognizer by locale.
class TestAuthorization : public QObject {
    Q_OBJECT
private slots:
    void stopWhileAuthorizing();
    void stopWhileAuthorizingAndReleased();
    void denied_data();
    void denied();
    void locales_data();
    void locales();
};

void TestAuthorization::stopWhileAuthorizing()
{
    ListenerRig rig;
    // Keeps the answer back until respond(), so that stop() is sure to land while the start still
    // waits for it.
    rig.speech.hold = true;
    rig.speech.add(QStringLiteral("en-US"));
    rig.begin();
    QVERIFY(rig.speech.pending());
    rig.listener->stop();
    rig.speech.respond(Authorization::authorized);
    QTRY_VERIFY_WITH_TIMEOUT(rig.started->returned, 5000);
    QVERIFY(!rig.started->error);
    QVERIFY(rig.failures.isEmpty());
    QVERIFY(rig.speech.asked.isEmpty()); // no recognizer was chosen
    QVERIFY(rig.capture.streams().empty());
    QVERIFY(!rig.listener->hasRecognizer());
}

void TestAuthorization::stopWhileAuthorizingAndReleased()
{
    // The owner stops and lets go of the Listener before the answer comes.
    ListenerRig rig;
    rig.speech.hold = true;
    rig.begin();
    rig.listener->stop();
    // From here on rig.listener is empty, so only what the rig itself recorded can be checked.
    rig.listener.reset();
    rig.speech.respond(Authorization::authorized);
    QTRY_VERIFY_WITH_TIMEOUT(rig.started->returned, 5000);
    QVERIFY(!rig.started->error);
    QVERIFY(rig.capture.streams().empty());
}

void TestAuthorization::denied_data()
{
    QTest::addColumn<Authorization>("answer");
    QTest::newRow("denied") << Authorization::denied;
    QTest::newRow("restricted") << Authorization::restricted;
    QTest::newRow("not determined") << Authorization::notDetermined;
}

void TestAuthorization::denied()
{
    QFETCH(Authorization, answer);
    ListenerRig rig;
    rig.speech.answer = answer;
    // A recognizer is on offer, so only the answer can explain why no task and no stream come up.
    const auto recognizer = rig.speech.add(QStringLiteral("en-US"));
    rig.begin();
    QTRY_VERIFY_WITH_TIMEOUT(rig.started->returned, 5000);
    QVERIFY(!rig.started->error);
    QCOMPARE(rig.failures, QStringList{Listener::permissionMessage});
    // The check above would still pass if the constant's wording changed, so the text itself is
    // pinned here.
    QCOMPARE(Listener::permissionMessage,
             QStringLiteral("Allow Speech Recognition in System Settings \u203A Privacy & "
                            "Security."));
    QVERIFY(rig.speech.asked.isEmpty());
    QVERIFY(recognizer->tasks().empty());
    QVERIFY(rig.capture.streams().empty());
    QVERIFY(!rig.listener->hasRecognizer());
    // A refusal does not end the Listener: it stays active until its owner stops it, and with no
    // task begun the generation is still 0.
    QVERIFY(rig.listener->active());
    QCOMPARE(rig.listener->generation(), 0);
}

// Each recognizer as "locale:supports:available"; `chosen` empty for none.
void TestAuthorization::locales_data()
{
    QTest::addColumn<QStringList>("recognizers");
    QTest::addColumn<QString>("chosen");
    // Availability is asked only of recognizers that support on-device use, and no further than
    // the first usable one. In the first row en-US and en-GB would pass too, but en-AU already
    // has, so it alone is listed.
    QTest::addColumn<QStringList>("availabilityAsked");

    QTest::newRow("all usable: the first")
        << QStringList{"en-AU:1:1", "en-US:1:1", "en-GB:1:1"} << "en-AU" << QStringList{"en-AU"};
    QTest::newRow("only en-GB usable") << QStringList{"en-AU:0:1", "en-US:1:0", "en-GB:1:1"}
                                       << "en-GB" << QStringList{"en-US", "en-GB"};
    QTest::newRow("only en-GB exists")
        << QStringList{"en-GB:1:1"} << "en-GB" << QStringList{"en-GB"};
    QTest::newRow("en-AU unavailable, en-US usable")
        << QStringList{"en-AU:1:0", "en-US:1:1", "en-GB:1:1"} << "en-US"
        << QStringList{"en-AU", "en-US"};
    QTest::newRow("not on device is never asked")
        << QStringList{"en-AU:0:1", "en-US:1:1"} << "en-US" << QStringList{"en-US"};
    QTest::newRow("none passes") << QStringList{"en-AU:0:1", "en-US:1:0", "en-GB:0:0"} << ""
                                 << QStringList{"en-US"};
    QTest::newRow("no recognizers") << QStringList{} << "" << QStringList{};
    QTest::newRow("other locales are not candidates")
        << QStringList{"en-IN:1:1", "fr-FR:1:1"} << "" << QStringList{};
}

void TestAuthorization::locales()
{
    QFETCH(QStringList, recognizers);
    QFETCH(QString, chosen);
    QFETCH(QStringList, availabilityAsked);

    ListenerRig rig;
    for (const QString& entry : recognizers) {
        const QStringList parts = entry.split(':');
        // An entry needs both colons, since parts is read up to index 2.
        rig.speech.add(parts[0], parts[1] == "1", parts[2] == "1");
    }
    rig.begin();
    QTRY_VERIFY_WITH_TIMEOUT(rig.started->returned, 5000);
    QVERIFY(!rig.started->error);
    // All three locales are looked up in every row, even when the first is chosen; it is only the
    // availability question that stops early.
    QCOMPARE(rig.speech.asked, (QStringList{"en-AU", "en-US", "en-GB"}));

    // Built from the query counters in the order of Listener::locales, so this shows which
    // recognizers were asked, not in what order. A locale without a recognizer is passed over.
    QStringList asked;
    for (const QString& locale : Listener::locales) {
        if (const auto recognizer = rig.speech.find(locale);
            recognizer && recognizer->availabilityQueries > 0)
            asked.append(locale);
    }
    QCOMPARE(asked, availabilityAsked);

    if (chosen.isEmpty()) {
        QVERIFY(!rig.listener->hasRecognizer());
        QCOMPARE(rig.failures, QStringList{Listener::unavailableMessage});
        QCOMPARE(Listener::unavailableMessage,
                 QStringLiteral("On-device English recognition unavailable. Install the English "
                                "speech model (pocketsphinx-en-us), then retry."));
        QVERIFY(rig.capture.streams().empty());
        QCOMPARE(rig.listener->generation(), 0);
    } else {
        QVERIFY(rig.failures.isEmpty());
        QCOMPARE(rig.listener->recognizer()->locale(), chosen);
        QCOMPARE(rig.speech.find(chosen)->tasks().size(), 1u);
        QCOMPARE(rig.capture.streams().size(), 1u);
    }
}

// Runs the slots with a QCoreApplication, which needs no display. The moc output is included below
// because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestAuthorization)
#include "test_authorization.moc"
