#include "coaching/guide.h"
#include "rig.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>
#include <functional>

// The Desk's own controls through the real QML: one look from the Theme, visible keyboard
// focus, menus that name their shortcuts, an empty picker that explains itself, long pastes.
class TestControls : public QObject {
    Q_OBJECT

    std::unique_ptr<Rig> rig;

    QQuickWindow* window() const { return rig->window(); }
    QVariant field(const char* name) const { return rig->coach()->property(name); }

    static QQuickItem* find(QQuickItem* from, const std::function<bool(QQuickItem*)>& matches)
    {
        if (!from)
            return nullptr;
        if (matches(from))
            return from;
        const auto children = from->childItems();
        for (QQuickItem* child : children) {
            if (QQuickItem* found = find(child, matches))
                return found;
        }
        return nullptr;
    }

    static QQuickItem* named(QQuickItem* from, const QString& name)
    {
        return find(from, [&name](QQuickItem* at) { return at->objectName() == name; });
    }

    QQuickItem* item(const QString& name) const { return named(window()->contentItem(), name); }

    bool shows(const QString& name) const
    {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    }

    void draw() const { window()->grabWindow(); }

    bool click(QQuickItem* target) const
    {
        draw();
        if (!target || !target->isVisible())
            return false;
        const QPointF centre(target->width() / 2, target->height() / 2);
        QTest::mouseClick(window(), Qt::LeftButton, {}, target->mapToScene(centre).toPoint());
        return true;
    }

    bool click(const QString& name) const { return click(item(name)); }

    // A visible entry of an open pop-up (a menu), found by its text.
    QQuickItem* popupEntry(const QString& label) const
    {
        return find(window()->contentItem(), [&label](QQuickItem* at) {
            return at->inherits("QQuickAbstractButton") && !at->inherits("QQuickComboBox") &&
                   at->objectName().isEmpty() && at->property("text").toString() == label &&
                   at->isVisible();
        });
    }

    bool becomes(const char* flag) const
    {
        return QTest::qWaitFor([this, flag] { return field(flag).toBool(); }, 10000);
    }

    bool openPicker(const QList<QPair<int, QString>>& apps)
    {
        rig->offer(apps);
        return click(QStringLiteral("mainAction")) && becomes("choosing");
    }

    bool practise()
    {
        return click(QStringLiteral("chip0")) &&
               QTest::qWaitFor([this] { return field("cards").toStringList().size() == 3; },
                               10000);
    }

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

    // Presses Tab until the control has the keyboard focus; the Desk has fewer stops than this.
    bool tabTo(QQuickItem* control) const
    {
        for (int presses = 0; presses < 40 && !control->hasActiveFocus(); ++presses)
            QTest::keyClick(window(), Qt::Key_Tab);
        return control->hasActiveFocus();
    }

private slots:
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void init()
    {
        rig = std::make_unique<Rig>();
        QVERIFY(window());
        window()->resize(398, 1100);
        window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(window()));
        window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window()));
    }

    void cleanup() { rig.reset(); }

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
            QVERIFY(openPicker({{22, QStringLiteral("Zoom")}}));
        else
            QVERIFY(practise());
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
            QVERIFY(openPicker({{11, QStringLiteral("Firefox")}, {22, QStringLiteral("Zoom")}}));
        else if (state == QLatin1String("transcript"))
            QVERIFY(practise());
        draw();

        QQuickItem* target = item(control);
        QVERIFY(target && target->isVisible());
        // The consent box draws its ring on its indicator, the others on their background.
        QQuickItem* ring = control == QLatin1String("consentBox")
                               ? target->property("indicator").value<QQuickItem*>()
                               : background(target);
        QVERIFY(ring);
        const auto ringWidth = [ring] {
            return ring->property("border").value<QObject*>()->property("width").toReal();
        };
        const qreal before = ringWidth();

        QVERIFY(tabTo(target));
        QVERIFY(target->property("visualFocus").toBool());
        QTRY_COMPARE(ringWidth(), theme("focusWidth").toReal());
        QVERIFY(ringWidth() > before);
        const QColor colour =
            ring->property("border").value<QObject*>()->property("color").value<QColor>();
        QVERIFY(colour == theme("focusRing").value<QColor>() ||
                colour == theme("focusOnAccent").value<QColor>());
    }

    // Every menu item shows its shortcut beside its title.
    void menusShowShortcuts_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("shortcut");
        QTest::newRow("Hide") << "Murmurline" << "Hide Murmurline" << "Ctrl+H";
        QTest::newRow("Quit") << "Murmurline" << "Quit Murmurline" << "Ctrl+Q";
        QTest::newRow("Cut") << "Edit" << "Cut" << "Ctrl+X";
        QTest::newRow("Copy") << "Edit" << "Copy" << "Ctrl+C";
        QTest::newRow("Paste") << "Edit" << "Paste" << "Ctrl+V";
        QTest::newRow("Select All") << "Edit" << "Select All" << "Ctrl+A";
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
        QQuickItem* label = named(shown, QStringLiteral("shortcut"));
        QVERIFY(label);
        QVERIFY(label->isVisible());
        QCOMPARE(label->property("text").toString(), shortcut);
        QVERIFY(label->width() > 0);
        // Beside the title, at the item's trailing edge.
        const qreal right = label->mapToItem(shown, QPointF(label->width(), 0)).x();
        QVERIFY(right <= shown->width());
        QVERIFY(right > shown->width() / 2);
        QTest::keyClick(window(), Qt::Key_Escape);
        QTRY_VERIFY(!popupEntry(entry));
    }

    // With nothing playing sound the panel says why and what to do, and lists again in place.
    void emptyPickerListsAgain()
    {
        QVERIFY(openPicker({}));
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

    // A pasted question longer than a text field's default 32,767 characters is kept whole, so
    // the cards answer its end.
    void longPasteKeepsItsEnd()
    {
        const QString start = QStringLiteral("Could you include our second location as well? ");
        const QString end = QStringLiteral("What happens if we need to cancel?");
        const QString pasted = start + QStringLiteral("and so on ").repeated(4000) + end;
        QVERIFY(pasted.size() > 32767);
        QVERIFY(cues(end) != cues(pasted.left(32767)));

        QVERIFY(click(QStringLiteral("entryField")));
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keyClick(window(), Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(item(QStringLiteral("entryField"))->property("length").toInt(),
                     int(pasted.size()));
        QTest::keyClick(window(), Qt::Key_Return);

        QCOMPARE(field("words").toString(), pasted);
        QTRY_COMPARE(field("cards").toStringList(), cues(end));
    }
};

QTEST_MAIN(TestControls)
#include "test_controls.moc"
