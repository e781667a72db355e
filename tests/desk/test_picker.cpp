/*
 * Drives the picker in the fixture's window: each test clicks controls by object name, then checks
 * both the state read through `field` and what the items show. A start runs from `mainAction` to
 * `choosing`, then through `consentBox` and `startButton` to `live`. The tests that need their own
 * application list call `rig->offer` before that first click, or while the picker is open to
 * change what it shows. State that follows a click with a delay is awaited with the QTRY macros,
 * so a plain check after one sees the settled value.
 */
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
        // During a call the same button ends it; the label compared below shows it is back to
        // offering a start.
        QVERIFY(click(QStringLiteral("mainAction")));
        QTRY_VERIFY(!field("live").toBool());
        QVERIFY(!field("consent").toBool());
        QCOMPARE(text(QStringLiteral("mainAction")), QStringLiteral("Choose meeting app"));
        // Opened again because the box has a `checked` state of its own: a tick left over from the
        // last call would show here even with `consent` cleared.
        QVERIFY(openPicker());
        QVERIFY(!item(QStringLiteral("consentBox"))->property("checked").toBool());
        QVERIFY(!item(QStringLiteral("startButton"))->isEnabled());
    }

    // "Start listening" needs both the consent and a selected application.
    void startNeedsConsent()
    {
        QVERIFY(openPicker());
        // Opening the picker has already selected Zoom, id 22, so consent is all that is missing
        // below.
        QCOMPARE(field("selected").toInt(), 22);
        QCOMPARE(item(QStringLiteral("appPicker"))->property("displayText").toString(),
                 QStringLiteral("Zoom"));
        QVERIFY(!item(QStringLiteral("startButton"))->isEnabled());
        QVERIFY(click(QStringLiteral("consentBox")));
        QVERIFY(field("consent").toBool());
        QVERIFY(item(QStringLiteral("startButton"))->isEnabled());
        // The second click unticks the box: the button has to follow consent both ways, not just
        // unlock once.
        QVERIFY(click(QStringLiteral("consentBox")));
        QVERIFY(!field("consent").toBool());
        QVERIFY(!item(QStringLiteral("startButton"))->isEnabled());
    }

    void startNeedsAnApp()
    {
        rig->offer({});
        QVERIFY(click(QStringLiteral("mainAction")));
        QTRY_VERIFY(field("choosing").toBool());
        // 0 stands for no selection; in the list that is index -1.
        QCOMPARE(field("selected").toInt(), 0);
        QCOMPARE(item(QStringLiteral("appPicker"))->property("currentIndex").toInt(), -1);
        // With consent given, the missing application is the one reason left for the button to
        // stay disabled.
        QVERIFY(click(QStringLiteral("consentBox")));
        QVERIFY(field("consent").toBool());
        QVERIFY(!item(QStringLiteral("startButton"))->isEnabled());
    }

    // The chosen application stops playing while the picker is open, consent ticked: the App
    // list asks for a choice again and Start listening waits for it.
    void stoppedAppAsksForAChoice()
    {
        QVERIFY(openPicker());
        QCOMPARE(field("selected").toInt(), 22);
        QVERIFY(click(QStringLiteral("consentBox")));
        QVERIFY(item(QStringLiteral("startButton"))->isEnabled());
        // The new list lacks 22, so the selection falls to 0 although two other applications are
        // offered: neither is taken in its place.
        rig->offer({{11, QStringLiteral("Firefox")}, {33, QStringLiteral("Teams")}});
        QTRY_COMPARE_WITH_TIMEOUT(field("selected").toInt(), 0, 10000);
        draw();
        QCOMPARE(item(QStringLiteral("appPicker"))->property("displayText").toString(),
                 QStringLiteral("Choose an app"));
        QVERIFY(!item(QStringLiteral("startButton"))->isEnabled());
        // Consent outlasts the lost selection, unlike after a cancel or a stop.
        QVERIFY(field("consent").toBool());
    }

    // However long an application's name, it is shown on one line, elided, and the column
    // keeps its width; a direction override in it is gone.
    void longNameKeepsToOneLine()
    {
        // Measured before the long name arrives, as the width to compare with both in the picker
        // and once live.
        const qreal column = item(QStringLiteral("mainColumn"))->width();
        // 19 characters repeated 12 times make 228, with 12 overrides and a space at the end.
        const QString name = QStringLiteral("\u202EMeeting Workplace ").repeated(12);
        rig->offer({{22, name}});
        QVERIFY(click(QStringLiteral("mainAction")));
        QTRY_VERIFY(field("choosing").toBool());
        QQuickItem* picker = item(QStringLiteral("appPicker"));
        QQuickItem* shown = picker->property("contentItem").value<QQuickItem*>();
        QVERIFY(shown);
        QTRY_VERIFY(shown->property("truncated").toBool());
        QCOMPARE(shown->property("lineCount").toInt(), 1);
        QVERIFY(!shown->property("text").toString().contains(QChar(0x202E)));
        QCOMPARE(item(QStringLiteral("mainColumn"))->width(), column);
        QTRY_VERIFY(picker->width() <= column);

        QVERIFY(click(QStringLiteral("consentBox")));
        QVERIFY(click(QStringLiteral("startButton")));
        QTRY_VERIFY(field("live").toBool());
        // The source keeps the whole name, since only the display is shortened: 228 characters
        // less the final space and the 12 overrides leave 215.
        QCOMPARE(field("source").toString(), name.simplified().remove(QChar(0x202E)));
        for (const char* line : {"emptyTitle", "waitingLine"}) {
            QQuickItem* text = item(QString::fromLatin1(line));
            // Qt Quick's own eliding leaves `text` unchanged, so an ellipsis found here is part of
            // the string itself.
            QTRY_VERIFY2(text->property("text").toString().endsWith(QChar(0x2026)), line);
            QCOMPARE(text->property("lineCount").toInt(), 1);
            QVERIFY2(text->implicitWidth() <= column, line);
        }
        QCOMPARE(item(QStringLiteral("mainColumn"))->width(), column);
    }

    void choosingAnAppEnablesStart()
    {
        QVERIFY(openPicker());
        // No entry matches a selection of 0, so none shows as chosen.
        coach()->setProperty("selected", 0);
        QTRY_COMPARE(item(QStringLiteral("appPicker"))->property("currentIndex").toInt(), -1);
        QVERIFY(click(QStringLiteral("consentBox")));
        QVERIFY(!item(QStringLiteral("startButton"))->isEnabled());
        // Consent came first this time, so picking Firefox, id 11, is what enables the button.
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

    // At the narrowest widths the panel's controls and texts stay within the column.
    void fitsNarrowWindows_data()
    {
        // Qt Test runs `fitsNarrowWindows` once for each row, which `QFETCH` reads by this column
        // name.
        QTest::addColumn<int>("width");
        QTest::newRow("350") << 350;
        QTest::newRow("360") << 360;
        QTest::newRow("370") << 370;
    }

    void fitsNarrowWindows()
    {
        QFETCH(int, width);
        window()->resize(width, window()->height());
        // The resize may take effect later; measuring sooner could use the old width.
        QTRY_COMPARE(window()->width(), width);
        QVERIFY(openPicker());
        draw();
        QQuickItem* column = item(QStringLiteral("mainColumn"));
        // The controls may have different parents, so edges are compared in scene coordinates.
        const qreal left = column->mapToScene({0, 0}).x();
        const qreal right = left + column->width();
        for (const QString& name :
             {QStringLiteral("appPicker"), QStringLiteral("captureWarning"),
              QStringLiteral("consentBox"), QStringLiteral("cancelButton"),
              QStringLiteral("listAgainButton"), QStringLiteral("startButton")}) {
            QQuickItem* control = item(name);
            QVERIFY2(control && control->isVisible(), qPrintable(name));
            const qreal start = control->mapToScene({0, 0}).x();
            // Half a pixel is allowed for fractional layout: with a column from 16 to 334, a
            // control from 15.5 to 334.5 passes and one starting at 15.4 fails.
            QVERIFY2(start >= left - 0.5 && start + control->width() <= right + 0.5,
                     qPrintable(QStringLiteral("%1: %2 to %3, column to %4")
                                    .arg(name)
                                    .arg(start)
                                    .arg(start + control->width())
                                    .arg(right)));
            // Applies to the three names ending in "Button": one squeezed below its implicit width
            // would still lie within the column. The other controls may be narrower than theirs.
            QVERIFY(control->width() >= control->implicitWidth() - 0.5 ||
                    !name.endsWith(QLatin1String("Button")));
        }
        // The consent text wraps within the box rather than running on.
        QQuickItem* consent = item(QStringLiteral("consentBox"));
        QQuickItem* label = consent->property("contentItem").value<QQuickItem*>();
        QVERIFY(label->property("lineCount").toInt() >= 1);
        QVERIFY(label->property("contentWidth").toReal() <= consent->width() + 0.5);
    }
};

// Creates the application object that windows need and runs the private slots. The moc include
// after it is needed because the `Q_OBJECT` class is declared in a .cpp file.
QTEST_MAIN(TestPicker)
#include "test_picker.moc"
