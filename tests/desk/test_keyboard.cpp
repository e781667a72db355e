#include "deskfixture.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// The Desk without a mouse: where the focus starts and goes, Return and Escape, the menus from
// the keyboard and the shortcut that starts and stops listening.
class TestKeyboard : public DeskFixture {
    Q_OBJECT

    QQuickItem* focused() const { return window()->activeFocusItem(); }
    QString focusedName() const { return focused() ? focused()->objectName() : QString(); }

    // Presses Tab, at least once, until the control has the focus.
    bool tabTo(const QString& name) const
    {
        QQuickItem* control = item(name);
        int presses = 0;
        for (; control && presses < 40 && (presses == 0 || !control->hasActiveFocus()); ++presses)
            key(Qt::Key_Tab);
        return control && control->hasActiveFocus();
    }

    // The item's top and bottom inside the main column's visible area.
    bool inView(QQuickItem* target) const
    {
        draw();
        QQuickItem* column = item(QStringLiteral("mainColumn"));
        const qreal top = column->mapToScene({0, 0}).y();
        const qreal bottom = top + column->height();
        const qreal itemTop = target->mapToScene({0, 0}).y();
        return itemTop >= top - 0.5 && itemTop + target->height() <= bottom + 0.5;
    }

private slots:
    // At the start the notes take what is typed.
    void notesHaveTheFocusAtStart()
    {
        QTRY_COMPARE(focusedName(), QStringLiteral("notesArea"));
        keys(QStringLiteral("Acme"));
        QCOMPARE(field("brief").toString(), QStringLiteral("Acme"));
    }

    // Return and keypad Enter press the focused button or chip, as Space does; where the
    // pressed control goes away, the focus moves on to the next one a user needs.
    void returnPresses_data()
    {
        QTest::addColumn<int>("press");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("then");
        QTest::newRow("Return on a chip") << int(Qt::Key_Return) << "chip1"
                                          << "nextButton";
        QTest::newRow("Enter on a chip") << int(Qt::Key_Enter) << "chip2"
                                         << "nextButton";
        QTest::newRow("Return on the main button") << int(Qt::Key_Return) << "mainAction"
                                                   << "appPicker";
        QTest::newRow("Enter on Next example") << int(Qt::Key_Enter) << "nextButton"
                                               << "";
    }

    void returnPresses()
    {
        QFETCH(int, press);
        QFETCH(QString, control);
        QFETCH(QString, then);

        rig->offer({{11, QStringLiteral("Firefox")}, {22, QStringLiteral("Zoom")}});
        if (control == QLatin1String("nextButton"))
            QVERIFY(practise(0));
        QVERIFY(tabTo(control));
        key(press);
        if (control.startsWith(QLatin1String("chip"))) {
            QTRY_COMPARE(field("sample").toInt(), control.right(1).toInt());
            QTRY_COMPARE(field("cards").value<Cards>().count(), 3);
        } else if (control == QLatin1String("mainAction")) {
            QVERIFY(becomes("choosing"));
        } else {
            QTRY_COMPARE(field("sample").toInt(), 1);
        }
        if (!then.isEmpty()) {
            QTRY_COMPARE(focusedName(), then);
            // Brought there by the keyboard, it shows its ring.
            QVERIFY(item(then)->property("visualFocus").toBool());
        }
    }

    // Escape closes the panel as Cancel does; with the App list open it closes that alone.
    void escapeCancelsThePanel()
    {
        QVERIFY(openPicker());
        QTRY_COMPARE(focusedName(), QStringLiteral("appPicker"));
        QQuickItem* picker = item(QStringLiteral("appPicker"));
        QQuickItem* popup = picker->property("popup").value<QObject*>()
                                ? qobject_cast<QQuickItem*>(picker->property("popup")
                                                                .value<QObject*>()
                                                                ->property("contentItem")
                                                                .value<QObject*>())
                                : nullptr;
        QVERIFY(popup);
        key(Qt::Key_Space);
        QTRY_VERIFY(popup->isVisible());
        key(Qt::Key_Escape);
        QTRY_VERIFY(!popup->isVisible());
        QVERIFY(field("choosing").toBool());

        key(Qt::Key_Escape);
        QTRY_VERIFY(!field("choosing").toBool());
        QVERIFY(shows(QStringLiteral("mainAction")));
        QTRY_VERIFY(focused() && focused()->isVisible());
    }

    // Tab goes from what is typed to the header's pin and hide buttons, then to the main button,
    // and round again; Shift+Tab goes back the same way. The buttons stay where they are drawn.
    void tabOrder()
    {
        QTRY_COMPARE(focusedName(), QStringLiteral("notesArea"));
        const QStringList order{"chip0",        "chip1",     "chip2",      "entryField",
                                "sendButton",   "pinButton", "hideButton", "mainAction",
                                "settingsLink", "notesArea"};
        for (const QString& name : order) {
            key(Qt::Key_Tab);
            QTRY_COMPARE(focusedName(), name);
        }
        for (qsizetype i = order.size() - 2; i >= 0; --i) {
            key(Qt::Key_Backtab, Qt::ShiftModifier);
            QTRY_COMPARE(focusedName(), order[i]);
        }
        draw();
        const QRectF header =
            item(QStringLiteral("appIcon"))
                ->mapRectToScene(QRectF(0, 0, item(QStringLiteral("appIcon"))->width(),
                                        item(QStringLiteral("appIcon"))->height()));
        for (const char* name : {"pinButton", "hideButton"}) {
            QQuickItem* button = item(QString::fromLatin1(name));
            const QPointF middle = button->mapToScene({button->width() / 2, button->height() / 2});
            QVERIFY2(middle.y() > header.top() && middle.y() < header.bottom(), name);
            QVERIFY2(middle.x() > window()->width() / 2, name);
        }
    }

    // Return on Start listening starts, and the focus goes on to a control that shows.
    void returnOnStart()
    {
        QVERIFY(openPicker());
        QVERIFY(click(QStringLiteral("consentBox")));
        QTRY_VERIFY(field("consent").toBool());
        QVERIFY(tabTo(QStringLiteral("startButton")));
        key(Qt::Key_Return);
        QVERIFY(becomes("live"));
        QTRY_VERIFY(focused() && focused() != window()->contentItem() && focused()->isVisible() &&
                    focused()->isEnabled());
        QTRY_COMPARE(focusedName(), QStringLiteral("mainAction"));
    }

    // Tab to a control below the visible part of the main column scrolls it into view.
    void tabScrollsIntoView_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("Friday deadline") << QStringLiteral("chip1");
        QTest::newRow("Budget limit") << QStringLiteral("chip2");
    }

    void tabScrollsIntoView()
    {
        QFETCH(QString, control);
        // A short window, as on a small screen.
        QVERIFY(resizeTo({398, 420}));
        draw();
        QQuickItem* target = item(control);
        QVERIFY(!inView(target));
        QVERIFY(tabTo(control));
        QTRY_VERIFY(inView(target));
    }

    // F10 opens the first menu; Alt and a title's underlined letter open that menu.
    void menusOpenFromTheKeyboard_data()
    {
        QTest::addColumn<int>("press");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("entry");
        QTest::newRow("F10") << int(Qt::Key_F10) << 0 << "Quit Murmurline";
        QTest::newRow("Alt+M") << int(Qt::Key_M) << int(Qt::AltModifier) << "Quit Murmurline";
        QTest::newRow("Alt+E") << int(Qt::Key_E) << int(Qt::AltModifier) << "Select All";
    }

    void menusOpenFromTheKeyboard()
    {
        QFETCH(int, press);
        QFETCH(int, modifiers);
        QFETCH(QString, entry);
        QTRY_COMPARE(focusedName(), QStringLiteral("notesArea"));
        key(press, Qt::KeyboardModifiers(modifiers));
        QVERIFY(QTest::qWaitFor(
            [&] {
                draw();
                return popupEntry(entry) != nullptr;
            },
            10000));
        key(Qt::Key_Escape);
        QTRY_VERIFY((draw(), !popupEntry(entry)));
        QCOMPARE(field("brief").toString(), QString());
    }

    // The window's shortcuts work wherever the focus is, in selectable text as well.
    void shortcutsInSelectableText_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::newRow("card text") << QStringLiteral("cardText");
        QTest::newRow("transcript line") << QStringLiteral("transcriptLine");
        QTest::newRow("question field") << QStringLiteral("entryField");
    }

    void shortcutsInSelectableText()
    {
        QFETCH(QString, focus);
        rig->offer({{11, QStringLiteral("Firefox")}, {22, QStringLiteral("Zoom")}});
        QVERIFY(practise(0));
        draw();
        QVERIFY(click(focus));
        QTRY_COMPARE(focusedName(), focus);
        key(Qt::Key_L, Qt::ControlModifier);
        QVERIFY(becomes("choosing"));
        QVERIFY(click(QStringLiteral("cancelButton")));
        QTRY_VERIFY(!field("choosing").toBool());

        QVERIFY(click(focus));
        QTRY_COMPARE(focusedName(), focus);
        key(Qt::Key_H, Qt::ControlModifier);
        QTRY_VERIFY(window()->windowStates() & Qt::WindowMinimized);
    }

    // Ctrl+L, named in the application menu, opens the panel, starts once consent is given and
    // stops while live.
    void shortcutStartsAndStops()
    {
        rig->offer({{11, QStringLiteral("Firefox")}, {22, QStringLiteral("Zoom")}});
        key(Qt::Key_L, Qt::ControlModifier);
        QVERIFY(becomes("choosing"));
        key(Qt::Key_L, Qt::ControlModifier);
        QVERIFY(!field("loading").toBool() && !field("live").toBool());
        // Without consent it points at the box and says what is missing.
        QTRY_COMPARE(focusedName(), QStringLiteral("consentBox"));
        QVERIFY(item(QStringLiteral("consentBox"))->property("visualFocus").toBool());
        QVERIFY(shows(QStringLiteral("startHint")));
        QVERIFY(text(QStringLiteral("startHint")).contains(QLatin1String("Tick the box")));
        coach()->setProperty("consent", true);
        QTRY_VERIFY(!shows(QStringLiteral("startHint")));
        key(Qt::Key_L, Qt::ControlModifier);
        QVERIFY(becomes("live"));
        // Ending with the program's name, to which the platform adds nothing.
        QTRY_COMPARE(window()->title(), QStringLiteral("Listening to Zoom \u2013 Murmurline"));
        key(Qt::Key_L, Qt::ControlModifier);
        QTRY_VERIFY(!field("live").toBool());
        QCOMPARE(window()->title(), QStringLiteral("Murmurline"));
    }
};

QTEST_MAIN(TestKeyboard)
#include "test_keyboard.moc"
