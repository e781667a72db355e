/*
 * Drives the Desk through `rig` and `coach()`, then reads the result back from the text of
 * `engineLabel` and from whether `settingsLink` shows. A reply is scripted on the rig first and
 * `practise(0)` then asks for cards, so the script has to be in place before the coaching starts.
 * The table-driven test checks one outcome per row, while the other tests change availability,
 * names or notices within one running Desk and check the label after each change. Label changes
 * are awaited with the QTRY macros, because the footer may follow a step only after events have
 * been processed.
 */
#include "deskfixture.h"
#include "session/coach.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// The status footer: the engine that made the cards, or whether the model is ready.
class TestFooter : public DeskFixture {
    Q_OBJECT

private slots:
    // The footer names the engine, or whether the model is ready before any coaching.
    void footer_data()
    {
        QTest::addColumn<bool>("available");
        // Picks the branches taken in `footer()`; an empty string means that no coaching happens
        // at all.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("expected");

        QTest::newRow("start, no model") << false << ""
                                         << "Practice guide only";
        QTest::newRow("start, model") << true << ""
                                      << "Local model ready";
        QTest::newRow("guide only") << false << "practise"
                                    << "Practice guide";
        QTest::newRow("model working") << true << "hold"
                                       << "Thinking locally\u2026";
        QTest::newRow("model cards") << true << "answer"
                                     << "Local model";
        // The model does reply here, yet the guide is named: the label goes by whose cards are
        // used, not by who was asked.
        QTest::newRow("model screened out") << true << "promise"
                                            << "Practice guide";
        QTest::newRow("model failed") << true << "fail"
                                      << "Practice guide \u00B7 AI unavailable";
        QTest::newRow("stopped while working") << true << "pause"
                                               << "Paused";
        QTest::newRow("cleared, model") << true << "clear"
                                        << "Local model ready";
        QTest::newRow("cleared, no model") << false << "clear"
                                           << "Practice guide only";
    }

    // Runs once for each row: availability, scripted reply, coaching, then the extra clicks that
    // "pause" and "clear" need.
    void footer()
    {
        QFETCH(bool, available);
        QFETCH(QString, steps);
        QFETCH(QString, expected);

        rig->setAvailable(available);
        const Cards fine{QStringLiteral("Let me check both sites and come back to you."),
                         QStringLiteral("Which site matters most this month?"),
                         QStringLiteral("Confirm what the current quote covers.")};
        // "hold" and "pause" pass `true` because they must find the engine still thinking.
        // "promise" differs from the accepted cards in its first sentence alone, so that sentence
        // decides the outcome. "practise" matches no branch and scripts nothing.
        if (steps == QLatin1String("hold") || steps == QLatin1String("pause"))
            rig->answer(fine, true);
        else if (steps == QLatin1String("answer") || steps == QLatin1String("clear"))
            rig->answer(fine);
        else if (steps == QLatin1String("promise"))
            rig->answer(
                {QStringLiteral("I guarantee it will be done."), fine.question, fine.check});
        else if (steps == QLatin1String("fail"))
            rig->fail(QStringLiteral("Connection refused"));

        if (!steps.isEmpty())
            QVERIFY(practise(0));
        if (steps == QLatin1String("pause")) {
            // Opening the picker has to interrupt work in progress, so the test first waits until
            // the engine is really thinking.
            QTRY_COMPARE(engine(), engine::State::Thinking);
            QVERIFY(openPicker());
            QVERIFY(click(QStringLiteral("cancelButton")));
            QTRY_VERIFY(!field("choosing").toBool());
        }
        if (steps == QLatin1String("clear")) {
            // Waits for the coaching to finish, so that there is a result to clear. Without a
            // model the scripted answer goes unused and the guide is expected instead.
            QTRY_COMPARE(engine(), available ? engine::State::Model : engine::State::Guide);
            QVERIFY(click(QStringLiteral("clearButton")));
        }
        QTRY_COMPARE(text(QStringLiteral("engineLabel")), expected);
        // Idle is expected only before any coaching or after clearing. For "pause" the right side
        // is false, so a paused engine must not count as idle.
        QCOMPARE(engine() == engine::State::Idle, steps.isEmpty() || steps == "clear");
        draw();
        QVERIFY(shows(QStringLiteral("statusFooter")));
        // Every label fits the default window whole: none is shown with an ellipsis.
        QQuickItem* label = item(QStringLiteral("engineLabel"));
        QVERIFY(label);
        // On failure the message gives the label's width beside the width its text needs.
        QTRY_VERIFY2(!label->property("truncated").toBool(),
                     qPrintable(QStringLiteral("%1 px for %2 px of text")
                                    .arg(label->width())
                                    .arg(label->implicitWidth())));
    }

    // Once cards show, the footer still names the model in use, or says why it is not used.
    void footerNamesTheModel()
    {
        rig->setAvailable(true);
        rig->setModelName(QStringLiteral("qwen2.5:0.5b"));
        QTRY_COMPARE(text(QStringLiteral("engineLabel")),
                     QStringLiteral("Local model ready \u00B7 qwen2.5:0.5b"));
        rig->answer({QStringLiteral("Let me check both sites and come back to you."),
                     QStringLiteral("Which site matters most this month?"),
                     QStringLiteral("Confirm what the current quote covers.")});
        QVERIFY(practise(0));
        QTRY_COMPARE(text(QStringLiteral("engineLabel")),
                     QStringLiteral("Local model \u00B7 qwen2.5:0.5b"));
        QVERIFY(!shows(QStringLiteral("settingsLink")));
        // The server goes: the cards stay, the footer says the model cannot be used now, and
        // the settings are a click away.
        rig->setAvailable(false);
        QTRY_VERIFY(shows(QStringLiteral("settingsLink")));
        // The state tells who made the cards on show, not whether the model can be reached, so it
        // remains Model.
        QCOMPARE(engine(), engine::State::Model);
    }

    void footerFollowsAvailability()
    {
        // Nothing is set beforehand: this relies on the Desk starting without a model.
        QCOMPARE(text(QStringLiteral("engineLabel")), QStringLiteral("Practice guide only"));
        rig->setAvailable(true);
        QTRY_COMPARE(text(QStringLiteral("engineLabel")), QStringLiteral("Local model ready"));
        rig->setAvailable(false);
        QTRY_COMPARE(text(QStringLiteral("engineLabel")), QStringLiteral("Practice guide only"));
    }

    // Speech heard without Whisper says so beside the engine, with the settings one click away,
    // also once cards are on show; the words go when a model is there again.
    void speechNotice()
    {
        const QString notice = QStringLiteral("PocketSphinx only \u00B7 no Whisper model");
        auto* session = qobject_cast<Coach*>(coach());
        // The setters below are called through this pointer, so a failed cast must end the test
        // here.
        QVERIFY(session);
        rig->setAvailable(true);
        // With the link hidden first, its later appearance can be put down to the notice.
        QTRY_VERIFY(!shows(QStringLiteral("settingsLink")));
        session->setSpeechNotice(notice);
        QTRY_COMPARE(text(QStringLiteral("engineLabel")),
                     QStringLiteral("Local model ready \u00B7 ") + notice);
        QVERIFY(shows(QStringLiteral("settingsLink")));
        rig->answer({QStringLiteral("Let me check both sites and come back to you."),
                     QStringLiteral("Which site matters most this month?"),
                     QStringLiteral("Confirm what the current quote covers.")});
        QVERIFY(practise(0));
        QTRY_COMPARE(text(QStringLiteral("engineLabel")),
                     QStringLiteral("Local model \u00B7 ") + notice);
        QVERIFY(shows(QStringLiteral("settingsLink")));
        session->setSpeechNotice(QString());
        // Once the notice is emptied, the separator goes too, leaving the bare engine name.
        QTRY_COMPARE(text(QStringLiteral("engineLabel")), QStringLiteral("Local model"));
        QVERIFY(!shows(QStringLiteral("settingsLink")));
        // With a model, the footer names it; a notice stands in its place while there is one.
        session->setSpeechName(QStringLiteral("Whisper tiny"));
        QTRY_COMPARE(text(QStringLiteral("engineLabel")),
                     QStringLiteral("Local model \u00B7 Whisper tiny"));
        QVERIFY(!shows(QStringLiteral("settingsLink")));
        session->setSpeechNotice(notice);
        QTRY_COMPARE(text(QStringLiteral("engineLabel")),
                     QStringLiteral("Local model \u00B7 ") + notice);
    }
};

// The `Q_OBJECT` class is defined in a .cpp, so its moc output is included after it.
QTEST_MAIN(TestFooter)
#include "test_footer.moc"
