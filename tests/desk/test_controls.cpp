#include "deskfixture.h"

#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <cmath>

// The Desk's own controls: one look from the Theme, a visible focus after Tab, and menus that
// name their shortcuts.
class TestControls : public DeskFixture {
    Q_OBJECT

    // A value of the Desk's Theme, as the QML reads it.
    QVariant theme(const char* name) const
    {
        QQuickItem* desk = item(QStringLiteral("desk"));
        QQmlExpression expression(qmlContext(desk), desk,
                                  QStringLiteral("Theme.") + QLatin1String(name));
        return expression.evaluate();
    }

    static QQuickItem* background(QQuickItem* control)
    {
        return control ? control->property("background").value<QQuickItem*>() : nullptr;
    }

    // Presses Tab, at least once, until the control has the keyboard focus; the Desk has fewer
    // stops than this.
    bool tabTo(QQuickItem* control) const
    {
        for (int presses = 0; presses < 40 && (presses == 0 || !control->hasActiveFocus());
             ++presses)
            key(Qt::Key_Tab);
        return control->hasActiveFocus();
    }

    // The contrast ratio of two opaque colours, as the web's accessibility guidelines define it.
    static qreal contrast(const QColor& one, const QColor& other)
    {
        const auto luminance = [](const QColor& colour) {
            const auto linear = [](qreal channel) {
                return channel <= 0.03928 ? channel / 12.92
                                          : std::pow((channel + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
                   0.0722 * linear(colour.blueF());
        };
        const qreal a = luminance(one);
        const qreal b = luminance(other);
        return (qMax(a, b) + 0.05) / (qMin(a, b) + 0.05);
    }

private slots:
    // The secondary buttons, the prominent one and the App list: one height and corner, from
    // the Theme, and the secondary ones in the Theme's button font.
    void controlsShareTheTheme_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("controls");
        QTest::newRow("picker") << QStringLiteral("picker")
                                << QStringList{"cancelButton", "listAgainButton", "startButton",
                                               "appPicker"};
        QTest::newRow("transcript")
            << QStringLiteral("transcript") << QStringList{"clearButton", "nextButton"};
    }

    void controlsShareTheTheme()
    {
        QFETCH(QString, state);
        QFETCH(QStringList, controls);

        if (state == QLatin1String("picker"))
            QVERIFY(openPicker());
        else
            QVERIFY(practise(0));
        draw();

        const qreal height = theme("controlHeight").toReal();
        const qreal radius = theme("controlRadius").toReal();
        QVERIFY(height >= 30);
        QVERIFY(radius > 0);
        const QFont font = theme("button").value<QFont>();
        for (const QString& name : controls) {
            QQuickItem* control = item(name);
            QVERIFY2(control && control->isVisible(), qPrintable(name));
            QCOMPARE(control->height(), height);
            QQuickItem* fill = background(control);
            QVERIFY2(fill, qPrintable(name));
            QCOMPARE(fill->height(), height);
            QCOMPARE(fill->property("radius").toReal(), radius);
            // Room beside the label: the Theme's padding on both sides.
            QCOMPARE(control->property("leftPadding").toReal(), theme("controlPadding").toReal());
            if (name.endsWith(QLatin1String("Button")) && name != QLatin1String("startButton"))
                QCOMPARE(control->property("font").value<QFont>(), font);
        }
        // The prominent button is lime with ink text; the others are not.
        if (state == QLatin1String("picker")) {
            QCOMPARE(background(item(QStringLiteral("cancelButton")))->property("color"),
                     theme("controlFill"));
            rig->coach()->setProperty("consent", true);
            QTRY_VERIFY(item(QStringLiteral("startButton"))->isEnabled());
            QCOMPARE(background(item(QStringLiteral("startButton")))->property("color"),
                     theme("lime"));
        }
    }

    // After Tab, the focused control draws its focus ring; clicked with the mouse it does not.
    void focusShowsAfterTab_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("control");
        QTest::newRow("Cancel") << QStringLiteral("picker") << QStringLiteral("cancelButton");
        QTest::newRow("List again")
            << QStringLiteral("picker") << QStringLiteral("listAgainButton");
        QTest::newRow("App list") << QStringLiteral("picker") << QStringLiteral("appPicker");
        QTest::newRow("consent") << QStringLiteral("picker") << QStringLiteral("consentBox");
        QTest::newRow("Clear") << QStringLiteral("transcript") << QStringLiteral("clearButton");
        QTest::newRow("Next example")
            << QStringLiteral("transcript") << QStringLiteral("nextButton");
        QTest::newRow("chip") << QStringLiteral("idle") << QStringLiteral("chip1");
        QTest::newRow("main action") << QStringLiteral("idle") << QStringLiteral("mainAction");
    }

    void focusShowsAfterTab()
    {
        QFETCH(QString, state);
        QFETCH(QString, control);

        if (state == QLatin1String("picker"))
            QVERIFY(openPicker());
        else if (state == QLatin1String("transcript"))
            QVERIFY(practise(0));
        draw();

        QQuickItem* target = item(control);
        QVERIFY(target && target->isVisible());
        // The consent box draws its ring on its indicator, the others on their background; the
        // lime main button draws it around itself, on the window's ink.
        QQuickItem* ring = control == QLatin1String("consentBox")
                               ? target->property("indicator").value<QQuickItem*>()
                               : background(target);
        QVERIFY(ring);
        const bool accent = control == QLatin1String("mainAction");
        if (accent)
            ring = find(ring, QStringLiteral("focusHalo"));
        QVERIFY(ring);
        const auto ringWidth = [ring] {
            return ring->property("border").value<QObject*>()->property("width").toReal();
        };
        const qreal before = ring->isVisible() ? ringWidth() : 0;

        QVERIFY(tabTo(target));
        QVERIFY(target->property("visualFocus").toBool());
        QTRY_COMPARE(ringWidth(), theme("focusWidth").toReal());
        QTRY_VERIFY(ring->isVisible());
        QVERIFY(ringWidth() > before);
        const QColor colour =
            ring->property("border").value<QObject*>()->property("color").value<QColor>();
        QCOMPARE(colour,
                 accent ? theme("lime").value<QColor>() : theme("focusRing").value<QColor>());
        // It stands out from the ink around it by at least 3 to 1.
        QVERIFY(contrast(colour, theme("ink").value<QColor>()) >= 3);
    }

    // The prominent button and the ticked box, filled with lime, draw the ring around them.
    void focusOnLimeStandsOut_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("Start listening") << QStringLiteral("startButton");
        QTest::newRow("ticked consent") << QStringLiteral("consentBox");
    }

    void focusOnLimeStandsOut()
    {
        QFETCH(QString, control);
        QVERIFY(openPicker());
        rig->coach()->setProperty("consent", true);
        QQuickItem* target = item(control);
        QTRY_VERIFY(target->isEnabled());
        QVERIFY(tabTo(target));
        QQuickItem* halo = find(target, QStringLiteral("focusHalo"));
        QVERIFY(halo);
        QTRY_VERIFY(halo->isVisible());
        const QColor colour =
            halo->property("border").value<QObject*>()->property("color").value<QColor>();
        QCOMPARE(colour, theme("lime").value<QColor>());
        QVERIFY(contrast(colour, theme("ink").value<QColor>()) >= 3);
        // Apart from the filled shape, by a gap of ink.
        QQuickItem* shape =
            target->property(control == QLatin1String("consentBox") ? "indicator" : "background")
                .value<QQuickItem*>();
        QVERIFY(shape);
        QCOMPARE(halo->parentItem(), shape);
        QVERIFY(halo->width() > shape->width() + 2 * theme("focusWidth").toReal());
    }

    // Every menu item shows its shortcut beside its title.
    void menusShowShortcuts_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("shortcut");
        QTest::newRow("Choose") << "Murmurline"
                                << "Choose Meeting App\u2026"
                                << "Ctrl+L";
        QTest::newRow("Settings") << "Murmurline"
                                  << "Model Settings\u2026"
                                  << "Ctrl+,";
        QTest::newRow("Help") << "Murmurline"
                              << "Help"
                              << "F1";
        QTest::newRow("Hide") << "Murmurline"
                              << "Hide Murmurline"
                              << "Ctrl+H";
        QTest::newRow("Quit") << "Murmurline"
                              << "Quit Murmurline"
                              << "Ctrl+Q";
        QTest::newRow("Cut") << "Edit"
                             << "Cut"
                             << "Ctrl+X";
        QTest::newRow("Copy") << "Edit"
                              << "Copy"
                              << "Ctrl+C";
        QTest::newRow("Paste") << "Edit"
                               << "Paste"
                               << "Ctrl+V";
        QTest::newRow("Select All") << "Edit"
                                    << "Select All"
                                    << "Ctrl+A";
    }

    void menusShowShortcuts()
    {
        QFETCH(QString, menu);
        QFETCH(QString, entry);
        QFETCH(QString, shortcut);

        QVERIFY(click(popupEntry(menu)));
        QQuickItem* shown = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                draw();
                return (shown = popupEntry(entry)) != nullptr;
            },
            10000));
        QQuickItem* label = find(shown, QStringLiteral("shortcut"));
        QVERIFY(label);
        QVERIFY(label->isVisible());
        QCOMPARE(label->property("text").toString(), shortcut);
        QVERIFY(label->width() > 0);
        // Beside the title, at the item's trailing edge.
        const qreal right = label->mapToItem(shown, QPointF(label->width(), 0)).x();
        QVERIFY(right <= shown->width());
        QVERIFY(right > shown->width() / 2);
        // The whole title shows, and ends before the shortcut begins.
        QQuickItem* title = find(shown, QStringLiteral("title"));
        QVERIFY(title);
        QVERIFY2(title->width() + 0.5 >= title->implicitWidth(),
                 qPrintable(QStringLiteral("%1 px for %2 px of title")
                                .arg(title->width())
                                .arg(title->implicitWidth())));
        QVERIFY(title->mapToItem(shown, QPointF(title->width(), 0)).x() <=
                label->mapToItem(shown, QPointF(0, 0)).x());
        key(Qt::Key_Escape);
        QTRY_VERIFY(!popupEntry(entry));
    }
};

QTEST_MAIN(TestControls)
#include "test_controls.moc"
