/*
 * Drives the window into a named state through the same clicks a user makes, then compares what
 * shows with a table. The first test checks sections and the main action; its rows give a state,
 * the sections expected and a key for the action's title, symbol and enabled flag. The second
 * makes a discovery fail and checks that the error, the command and the content stand below one
 * another in that order. Where a state would pass quickly, the rig holds back a step so that it
 * lasts until the checks are done.
 */
#include "deskfixture.h"

#include <QMap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <tuple>

// Which sections show in each state, what the main action says, and the error line above
// whatever the main column shows.
class TestStates : public DeskFixture {
    Q_OBJECT

private slots:
    // Which sections show in each state, and what the main action button says.
    void states_data()
    {
        // The value here picks the branch in states(), while the row's title is only a label: the
        // row "stopped after hearing" carries the state "stopped".
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("shown");
        // A key into the table of actions in states(), not the visible title. It is empty for
        // "picking", which shows no controls, so the table is not consulted there.
        QTest::addColumn<QString>("action");

        // clang-format off
        QTest::newRow("picking") << "picking" << QStringList{"picker"} << QString();
        QTest::newRow("idle") << "idle"
            << QStringList{"empty", "notes", "entry", "controls"} << "choose";
        QTest::newRow("discovering") << "discovering"
            << QStringList{"empty", "notes", "controls"} << "connecting";
        QTest::newRow("starting") << "starting"
            << QStringList{"empty", "notes", "controls"} << "connecting";
        QTest::newRow("live") << "live"
            << QStringList{"empty", "controls", "liveTag"} << "stop";
        QTest::newRow("practised") << "practised"
            << QStringList{"transcript", "actions", "entry", "controls"} << "choose";
        QTest::newRow("practised, discovering") << "practised, discovering"
            << QStringList{"transcript", "actions", "controls"} << "connecting";
        QTest::newRow("live, hearing") << "live, hearing"
            << QStringList{"transcript", "controls", "liveTag"} << "stop";
        QTest::newRow("stopped after hearing") << "stopped"
            << QStringList{"transcript", "actions", "entry", "controls"} << "choose";
        // clang-format on
    }

    void states()
    {
        QFETCH(QString, state);
        QFETCH(QStringList, shown);
        QFETCH(QString, action);

        // The listing is held before the click, because a discovery that finished at once would
        // leave the loading state before the sections are checked.
        const auto discover = [this] {
            rig->holdListing(true);
            return click(QStringLiteral("mainAction")) && becomes("loading");
        };
        if (state == QLatin1String("picking")) {
            QVERIFY(openPicker());
        } else if (state == QLatin1String("discovering")) {
            QVERIFY(discover());
        } else if (state == QLatin1String("starting")) {
            // Here the listing may finish, so the picker opens, and the start is held instead.
            // Loading without choosing then shows that the picker has given way to the start in
            // progress.
            rig->holdStart(true);
            QVERIFY(openPicker());
            QVERIFY(click(QStringLiteral("consentBox")));
            QVERIFY(click(QStringLiteral("startButton")));
            QTRY_VERIFY(field("loading").toBool());
            QVERIFY(!field("choosing").toBool());
        } else if (state == QLatin1String("live")) {
            QVERIFY(goLive());
        } else if (state == QLatin1String("practised")) {
            QVERIFY(practise(0));
        } else if (state == QLatin1String("practised, discovering")) {
            QVERIFY(practise(0));
            QVERIFY(discover());
        } else if (state == QLatin1String("live, hearing") || state == QLatin1String("stopped")) {
            // Both states need a live session that has heard something. "stopped" then presses the
            // main action, which means stop while live, and waits for live to end; the words heard
            // keep the transcript showing.
            QVERIFY(goLive());
            QVERIFY(hear(QStringLiteral("can we add a second site")));
            if (state == QLatin1String("stopped")) {
                QVERIFY(click(QStringLiteral("mainAction")));
                QTRY_VERIFY(!field("live").toBool());
            }
        }
        draw();

        // Each section by the items that make it up; the header's buttons always show.
        const QList<QPair<QString, QStringList>> sections{
            {"picker", {"pickerPanel"}},
            {"empty", {"emptyState"}},
            {"notes", {"notesField", "practiceChips"}},
            {"transcript", {"transcriptView"}},
            {"actions", {"clearButton", "nextButton"}},
            {"entry", {"entryRow"}},
            {"controls", {"mainAction", "statusFooter"}},
            {"liveTag", {"liveTag"}},
            {"header", {"pinButton", "hideButton"}}};
        // The comparison works both ways: an item must show if its section is listed and must be
        // hidden if it is not. For "live", "notes" is not listed, so both notesField and
        // practiceChips have to be hidden. The header is in no row and is expected in all of them.
        for (const auto& [section, items] : sections) {
            for (const QString& name : items)
                QVERIFY2(shows(name) ==
                             (section == QLatin1String("header") || shown.contains(section)),
                         qPrintable(name));
        }

        // The main action's title, symbol and whether it can be pressed, by what it does now.
        const QMap<QString, std::tuple<QString, QString, bool>> actions{
            {"choose", {"Choose meeting app", "waveform", true}},
            {"connecting", {"Connecting\u2026", "waveform", false}},
            {"stop", {"Stop listening", "stop.fill", true}}};
        if (shown.contains(QLatin1String("controls"))) {
            // A const QMap returns a default value for an unknown key, so a mistyped action would
            // otherwise be compared with an empty title.
            QVERIFY(actions.contains(action));
            const auto& [title, symbol, enabled] = actions[action];
            QCOMPARE(text(QStringLiteral("mainAction")), title);
            QCOMPARE(item(QStringLiteral("mainAction"))->property("symbol").toString(), symbol);
            QCOMPARE(item(QStringLiteral("mainAction"))->isEnabled(), enabled);
        }
        if (shown.contains(QLatin1String("empty"))) {
            // The empty state appears in four rows, but only "live" changes its title; while
            // discovering or starting it still reads as ready.
            const bool live = field("live").toBool();
            QCOMPARE(text(QStringLiteral("emptyTitle")),
                     live ? QStringLiteral("Listening to Zoom")
                          : QStringLiteral("Ready for the brief?"));
        }
    }

    // The error line shows above whatever the main column shows.
    void errorLine_data()
    {
        QTest::addColumn<QString>("state");
        // The item that must still show, below the error and the command.
        QTest::addColumn<QString>("content");
        QTest::newRow("empty state") << QStringLiteral("empty") << QStringLiteral("emptyState");
        QTest::newRow("transcript")
            << QStringLiteral("transcript") << QStringLiteral("transcriptView");
        QTest::newRow("picker") << QStringLiteral("picker") << QStringLiteral("pickerPanel");
    }

    void errorLine()
    {
        QFETCH(QString, state);
        QFETCH(QString, content);

        // Long enough to wrap in the window, since the test requires the error line to take more
        // than one line.
        const QString description =
            QStringLiteral("The audio server at pipewire-0 refused the connection because the "
                           "socket belongs to another user, and no other server was found.");
        QVERIFY(!shows(QStringLiteral("errorLine")));
        QVERIFY(!shows(QStringLiteral("serverCommand")));
        if (state == QLatin1String("transcript"))
            QVERIFY(practise(1));
        if (state == QLatin1String("picker")) {
            // A discovery that fails while the picker is open leaves it open.
            QVERIFY(openPicker());
            // The main action is hidden while the picker is open, so the discovery is started
            // through the rig instead of by a click. In both branches refuse() comes first, so
            // that the discovery meets the refusal.
            rig->refuse(description);
            rig->choose();
        } else {
            rig->refuse(description);
            QVERIFY(click(QStringLiteral("mainAction")));
        }
        // Only the end is compared, which leaves room for words ahead of the description. Loading
        // is waited for separately, so the layout is measured after the discovery is over.
        QTRY_VERIFY(field("error").toString().endsWith(description));
        QTRY_VERIFY(!field("loading").toBool());
        draw();

        QVERIFY(shows(QStringLiteral("errorLine")));
        QVERIFY(shows(content));
        QQuickItem* line = item(QStringLiteral("errorLine"));
        QCOMPARE(line->property("text").toString(), field("error").toString());
        QVERIFY(line->property("lineCount").toInt() > 1);
        // The command that starts the audio server follows the message, before the content.
        QVERIFY(shows(QStringLiteral("serverCommand")));
        QQuickItem* command = item(QStringLiteral("serverCommand"));
        QCOMPARE(command->property("text").toString(),
                 QStringLiteral("systemctl --user start pipewire pipewire-pulse wireplumber"));
        // The positions are mapped to the scene because item coordinates are relative to each
        // item's parent. The scene's y grows downwards, so an error line ending at 120 requires
        // the command to begin at 120 or more; touching is allowed, overlapping is not.
        const qreal bottom = line->mapToScene(QPointF(0, line->height())).y();
        QVERIFY(bottom <= command->mapToScene(QPointF(0, 0)).y());
        const qreal below = command->mapToScene(QPointF(0, command->height())).y();
        QVERIFY(below <= item(content)->mapToScene(QPointF(0, 0)).y());
        if (state != QLatin1String("picker"))
            QCOMPARE(text(QStringLiteral("mainAction")), QStringLiteral("Choose meeting app"));
    }
};

QTEST_MAIN(TestStates)
#include "test_states.moc"
