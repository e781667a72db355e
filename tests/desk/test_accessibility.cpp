/*
 * Looks at the Desk through QAccessible, as assistive technology does. The data rows name a state,
 * reach() brings the Desk into it, and the checks then run on what it shows. One test requires
 * names and roles, another sends the press action to a control and looks for its effect in the
 * session or the control, and the last works the application menu by role and accessible name.
 */
#include "deskfixture.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <functional>

// Names, roles and actions for assistive technology.
class TestAccessibility : public DeskFixture {
    Q_OBJECT

    // The first object of the window's accessibility tree with this role and name, as a screen
    // reader finds it.
    QAccessibleInterface* find(QAccessible::Role role, const QString& name) const
    {
        // A std::function, because the lambda has to call itself by name. The search is depth
        // first and tests a parent before its children, so of two matches on one branch the outer
        // one wins. Invisible objects are not skipped; a caller that cares has to check the state.
        std::function<QAccessibleInterface*(QAccessibleInterface*)> walk =
            [&](QAccessibleInterface* at) -> QAccessibleInterface* {
            if (!at)
                return nullptr;
            if (at->role() == role && at->text(QAccessible::Name) == name)
                return at;
            for (int i = 0; i < at->childCount(); ++i) {
                if (QAccessibleInterface* found = walk(at->child(i)))
                    return found;
            }
            return nullptr;
        };
        return walk(QAccessible::queryAccessibleInterface(window()));
    }

    // What a screen reader's "activate" command does.
    static bool press(QAccessibleInterface* face)
    {
        // A null face gives false, so the result of a failed search can be passed straight in and
        // fails the caller's check instead of crashing.
        if (!face || !face->actionInterface() ||
            !face->actionInterface()->actionNames().contains(
                QAccessibleActionInterface::pressAction()))
            return false;
        face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // True means that the action was offered and sent, not that the control did anything with
        // it.
        return true;
    }

    // Takes the name the fixture knows the item by, such as pinButton, and not the accessible
    // name, which for that button is "Keep on top".
    bool press(const QString& name) const
    {
        return press(QAccessible::queryAccessibleInterface(item(name)));
    }

    // The Desk as it is at the start ("idle"), after a practice question ("practised") or with
    // the picker open ("picking"), drawn.
    bool reach(const QString& state)
    {
        // "idle" needs no step of its own, and a state with no branch here is treated like it, so
        // a misspelt state would run as idle.
        if (state == QLatin1String("practised") && !practise(1))
            return false;
        if (state == QLatin1String("picking") && !openPicker())
            return false;
        draw();
        return true;
    }

private slots:
    // Every control has a name and a role; icon-only buttons are named by their tooltips.
    void accessibility_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("idle") << QStringLiteral("idle");
        QTest::newRow("practised") << QStringLiteral("practised");
        QTest::newRow("picking") << QStringLiteral("picking");
    }

    // Goes through two trees: the visible Qt Quick items for the controls, then the accessibility
    // tree for the menus.
    void accessibility()
    {
        QFETCH(QString, state);
        QVERIFY(reach(state));

        int controls = 0;
        std::function<void(QQuickItem*)> visit = [&](QQuickItem* at) {
            // isVisible is the effective visibility, false for everything under a hidden parent,
            // so the whole branch can be left out here.
            if (!at->isVisible())
                return;
            // inherits compares class names at run time, so the test needs no private Qt headers
            // for these types.
            const bool control = at->inherits("QQuickAbstractButton") ||
                                 at->inherits("QQuickTextInput") ||
                                 at->inherits("QQuickTextEdit") || at->inherits("QQuickComboBox");
            // Controls without an objectName are neither checked nor counted; the name is also
            // what a failure message prints.
            if (control && !at->objectName().isEmpty()) {
                ++controls;
                QAccessibleInterface* face = QAccessible::queryAccessibleInterface(at);
                // Inside the lambda a failing check records the failure and returns from this one
                // call, so the item's own children are skipped while its siblings are still
                // visited.
                QVERIFY2(face, qPrintable(at->objectName()));
                QVERIFY2(!face->text(QAccessible::Name).isEmpty(), qPrintable(at->objectName()));
                QVERIFY2(face->role() != QAccessible::NoRole, qPrintable(at->objectName()));
            }
            const auto children = at->childItems();
            for (QQuickItem* child : children)
                visit(child);
        };
        visit(window()->contentItem());
        // Guards against a walk that finds next to nothing: with no controls visited, none of the
        // checks above would have run and the test would pass empty.
        QVERIFY(controls >= 4);

        if (state != QLatin1String("picking")) {
            QCOMPARE(
                QAccessible::queryAccessibleInterface(item(QStringLiteral("mainAction")))->role(),
                QAccessible::Button);
        }
        // The menus by their titles, without the mnemonics' markers.
        QStringList menus;
        // Menus are gathered from the accessibility tree, since what counts is the title a screen
        // reader is given. Entries that are not visible are gathered too.
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* at) {
            if (!at)
                return;
            const QAccessible::Role role = at->role();
            if (role == QAccessible::MenuBar || role == QAccessible::MenuItem ||
                role == QAccessible::PopupMenu)
                menus << at->text(QAccessible::Name);
            for (int i = 0; i < at->childCount(); ++i)
                walk(at->child(i));
        };
        walk(QAccessible::queryAccessibleInterface(window()));
        QVERIFY2(menus.contains(QStringLiteral("Murmurline")), qPrintable(menus.join(u',')));
        QVERIFY(menus.contains(QStringLiteral("Edit")));
        // A title given as "&Edit" would already fail the lookup above; this extends the rule to
        // the menus and entries not looked up by name.
        for (const QString& name : menus)
            QVERIFY2(!name.contains(u'&'), qPrintable(name));
        QAccessibleInterface* pin = QAccessible::queryAccessibleInterface(item("pinButton"));
        QCOMPARE(pin->text(QAccessible::Name), QStringLiteral("Keep on top"));
        QCOMPARE(pin->role(), QAccessible::Button);
        QAccessibleInterface* hide = QAccessible::queryAccessibleInterface(item("hideButton"));
        QCOMPARE(hide->text(QAccessible::Name),
                 QStringLiteral("Hide window. Audio continues while live. Ctrl+H"));
    }

    // Each kind of control does on the accessible press action what a click does, so that a
    // screen reader's "activate" works on it; a control that is off does nothing.
    void pressAction_data()
    {
        // `effect` selects the branch of pressAction() that checks the outcome, so a row with a
        // new effect needs a new branch there. The first row, for example, starts from idle,
        // presses chip0 and expects the cards and words of a practice question.
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("effect");
        QTest::newRow("practice chip") << "idle"
                                       << "chip0"
                                       << "practised";
        QTest::newRow("main action") << "idle"
                                     << "mainAction"
                                     << "picking";
        QTest::newRow("pin button") << "idle"
                                    << "pinButton"
                                    << "unpinned";
        QTest::newRow("consent box") << "picking"
                                     << "consentBox"
                                     << "consent";
        QTest::newRow("application list") << "picking"
                                          << "appPicker"
                                          << "list open";
        QTest::newRow("cancel") << "picking"
                                << "cancelButton"
                                << "not picking";
        QTest::newRow("start without consent") << "picking"
                                               << "startButton"
                                               << "not live";
        QTest::newRow("next example") << "practised"
                                      << "nextButton"
                                      << "next example";
        QTest::newRow("clear") << "practised"
                               << "clearButton"
                               << "cleared";
    }

    void pressAction()
    {
        QFETCH(QString, state);
        QFETCH(QString, control);
        QFETCH(QString, effect);
        QVERIFY(reach(state));
        // Read before the press, because the next example is recognised only by words that differ
        // from these.
        const QString words = field("words").toString();

        // This has to hold for the disabled startButton too: it must still offer the press action,
        // and the branch for "not live" then checks that sending it changed nothing.
        QVERIFY(press(control));
        if (effect == QLatin1String("practised")) {
            // The QTRY macros keep events running and look again until the value arrives or the
            // time is up, so an effect may come some time after the press.
            QTRY_COMPARE(field("cards").value<Cards>().count(), 3);
            QVERIFY(!field("words").toString().isEmpty());
        } else if (effect == QLatin1String("picking")) {
            QVERIFY(becomes("choosing"));
        } else if (effect == QLatin1String("unpinned")) {
            QTRY_COMPARE(item("pinButton")->property("symbol").toString(), QStringLiteral("pin"));
        } else if (effect == QLatin1String("consent")) {
            QVERIFY(becomes("consent"));
        } else if (effect == QLatin1String("list open")) {
            // A popup in Qt Quick Controls is not an Item, so it is held as a plain QObject and
            // its visibility is read as a property.
            auto* list = item("appPicker")->property("popup").value<QObject*>();
            QVERIFY(list);
            QTRY_VERIFY(list->property("visible").toBool());
        } else if (effect == QLatin1String("not picking")) {
            QTRY_VERIFY(!field("choosing").toBool());
        } else if (effect == QLatin1String("not live")) {
            // Start listening is off without consent: the panel stays, nothing starts.
            QVERIFY(!item("startButton")->isEnabled());
            QVERIFY(field("choosing").toBool());
            QVERIFY(!field("live").toBool() && !field("loading").toBool());
        } else if (effect == QLatin1String("next example")) {
            QTRY_VERIFY(field("words").toString() != words);
        } else if (effect == QLatin1String("cleared")) {
            QTRY_VERIFY(field("words").toString().isEmpty());
        } else {
            // An effect without a branch fails here by name rather than passing unchecked.
            QFAIL(qPrintable(effect));
        }
    }

    // A menu as a screen reader opens it: its title's press opens it, an item's press runs the
    // item and closes the menu.
    void pressMenu()
    {
        QVERIFY(!shows(QStringLiteral("aboutVersion")));
        QVERIFY(press(find(QAccessible::MenuItem, QStringLiteral("Murmurline"))));
        QAccessibleInterface* about = nullptr;
        // The tree is searched afresh on each try, because find() also returns entries that are
        // not visible and the menu may take time to open. The assignment leaves the last match in
        // `about` for the press below.
        QTRY_VERIFY((about = find(QAccessible::MenuItem, QStringLiteral("About Murmurline"))) &&
                    !about->state().invisible);
        QVERIFY(press(about));
        QTRY_VERIFY(shows(QStringLiteral("aboutVersion")));
    }
};

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
