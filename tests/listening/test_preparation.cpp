/*
 * Checks what a Listener does between its start and its first task, with a ListenerRig supplying
 * the speech service and the capture. Two tests hold the preparation open, stop the Listener and
 * then release the hold, expecting the start to return without an error or a capture stream. The
 * table test registers recognizers, begins, and compares which locales were asked for, which were
 * queried for availability and which one got the task.
 */
#include "listenerrig.h"

#include <QTest>

// The Listener's start up to its first task: preparing the speech models, stops while they get
// ready, and the choice of a recognizer by locale.
class TestPreparation : public QObject {
    Q_OBJECT
private slots:
    void stopWhilePreparing();
    void stopWhilePreparingAndReleased();
    void locales_data();
    void locales();
};

void TestPreparation::stopWhilePreparing()
{
    ListenerRig rig;
    // Set before begin(), so that the preparation is still pending when stop() comes.
    rig.speech.hold = true;
    rig.speech.add(QStringLiteral("en-US"));
    rig.begin();
    QVERIFY(rig.speech.pending());
    rig.listener->stop();
    rig.speech.release();
    QTRY_VERIFY_WITH_TIMEOUT(rig.started->returned, 5000);
    QVERIFY(!rig.started->error);
    QVERIFY(rig.failures.isEmpty());
    QVERIFY(rig.speech.asked.isEmpty()); // no recognizer was chosen
    QVERIFY(rig.capture.streams().empty());
}

void TestPreparation::stopWhilePreparingAndReleased()
{
    // The owner stops and lets go of the Listener before the models are ready.
    ListenerRig rig;
    rig.speech.hold = true;
    rig.begin();
    rig.listener->stop();
    // From here rig.listener is null, so the checks below go through rig.started and rig.capture.
    rig.listener.reset();
    rig.speech.release();
    QTRY_VERIFY_WITH_TIMEOUT(rig.started->returned, 5000);
    QVERIFY(!rig.started->error);
    QVERIFY(rig.capture.streams().empty());
}

// Each recognizer as "locale:available"; `chosen` empty for none.
void TestPreparation::locales_data()
{
    QTest::addColumn<QStringList>("recognizers");
    QTest::addColumn<QString>("chosen");
    // The queries end at the first usable recognizer: with en-AU:0, en-US:1 and en-GB:1 the list
    // is en-AU, en-US, and en-GB is not queried.
    QTest::addColumn<QStringList>("availabilityAsked");

    QTest::newRow("all usable: the first")
        << QStringList{"en-AU:1", "en-US:1", "en-GB:1"} << "en-AU" << QStringList{"en-AU"};
    QTest::newRow("only en-GB usable") << QStringList{"en-AU:0", "en-US:0", "en-GB:1"} << "en-GB"
                                       << QStringList{"en-AU", "en-US", "en-GB"};
    QTest::newRow("only en-GB exists") << QStringList{"en-GB:1"} << "en-GB" << QStringList{"en-GB"};
    QTest::newRow("en-AU unavailable, en-US usable")
        << QStringList{"en-AU:0", "en-US:1", "en-GB:1"} << "en-US" << QStringList{"en-AU", "en-US"};
    QTest::newRow("none passes") << QStringList{"en-AU:0", "en-US:0", "en-GB:0"} << ""
                                 << QStringList{"en-AU", "en-US", "en-GB"};
    QTest::newRow("no recognizers") << QStringList{} << "" << QStringList{};
    QTest::newRow("other locales are not candidates")
        << QStringList{"en-IN:1", "fr-FR:1"} << "" << QStringList{};
}

void TestPreparation::locales()
{
    QFETCH(QStringList, recognizers);
    QFETCH(QString, chosen);
    QFETCH(QStringList, availabilityAsked);

    ListenerRig rig;
    for (const QString& entry : recognizers) {
        const QStringList parts = entry.split(':');
        // "en-GB:0" splits into en-GB and 0, so it is added as unavailable; an entry needs its
        // colon, or parts[1] is out of range.
        rig.speech.add(parts[0], parts[1] == "1");
    }
    rig.begin();
    QTRY_VERIFY_WITH_TIMEOUT(rig.started->returned, 5000);
    QVERIFY(!rig.started->error);
    // All three are asked for in every row, even where the first is usable or none exists; only
    // the availability queries stop early.
    QCOMPARE(rig.speech.asked, (QStringList{"en-AU", "en-US", "en-GB"}));

    QStringList asked;
    // The list follows the order of Listener::locales, not that of the queries, and a locale
    // without a recognizer is passed over.
    for (const QString& locale : Listener::locales) {
        if (const auto recognizer = rig.speech.find(locale);
            recognizer && recognizer->availabilityQueries > 0)
            asked.append(locale);
    }
    QCOMPARE(asked, availabilityAsked);

    if (chosen.isEmpty()) {
        for (const QString& locale : Listener::locales) {
            if (const auto recognizer = rig.speech.find(locale))
                QVERIFY(recognizer->tasks().empty());
        }
        // Having no usable recognizer is reported once through failures, while the start itself
        // returns without an error.
        QCOMPARE(rig.failures, QStringList{Listener::unavailableMessage});
        QCOMPARE(Listener::unavailableMessage,
                 QStringLiteral("On-device English recognition unavailable. Install the English "
                                "speech model (pocketsphinx-en-us), then retry."));
        QVERIFY(rig.capture.streams().empty());
        QCOMPARE(rig.listener->generation(), 0);
    } else {
        QVERIFY(rig.failures.isEmpty());
        QCOMPARE(rig.speech.find(chosen)->tasks().size(), 1u);
        for (const QString& locale : Listener::locales) {
            if (const auto recognizer = rig.speech.find(locale); recognizer && locale != chosen)
                QVERIFY(recognizer->tasks().empty());
        }
        QCOMPARE(rig.capture.streams().size(), 1u);
    }
}

QTEST_GUILESS_MAIN(TestPreparation)
#include "test_preparation.moc"
