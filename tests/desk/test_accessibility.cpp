#include "deskfixture.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <functional>

// Names and roles for assistive technology.
class TestAccessibility : public DeskFixture {
    Q_OBJECT

private slots:
    // Every control has a name and a role; icon-only buttons are named by their tooltips.
    void accessibility_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("idle") << QStringLiteral("idle");
        QTest::newRow("practised") << QStringLiteral("practised");
        QTest::newRow("picking") << QStringLiteral("picking");
    }

    void accessibility()
    {
        QFETCH(QString, state);
        if (state == QLatin1String("practised"))
            QVERIFY(practise(1));
        if (state == QLatin1String("picking"))
            QVERIFY(openPicker());
        draw();

        int controls = 0;
        std::function<void(QQuickItem*)> visit = [&](QQuickItem* at) {
            if (!at->isVisible())
                return;
            const bool control = at->inherits("QQuickAbstractButton") ||
                                 at->inherits("QQuickTextInput") ||
                                 at->inherits("QQuickTextEdit") || at->inherits("QQuickComboBox");
            if (control && !at->objectName().isEmpty()) {
                ++controls;
                QAccessibleInterface* face = QAccessible::queryAccessibleInterface(at);
                QVERIFY2(face, qPrintable(at->objectName()));
                QVERIFY2(!face->text(QAccessible::Name).isEmpty(), qPrintable(at->objectName()));
                QVERIFY2(face->role() != QAccessible::NoRole, qPrintable(at->objectName()));
            }
            const auto children = at->childItems();
            for (QQuickItem* child : children)
                visit(child);
        };
        visit(window()->contentItem());
        QVERIFY(controls >= 4);

        if (state != QLatin1String("picking")) {
            QCOMPARE(
                QAccessible::queryAccessibleInterface(item(QStringLiteral("mainAction")))->role(),
                QAccessible::Button);
        }
        // The menus by their titles, without the mnemonics' markers.
        QStringList menus;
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
        for (const QString& name : menus)
            QVERIFY2(!name.contains(u'&'), qPrintable(name));
        QAccessibleInterface* pin = QAccessible::queryAccessibleInterface(item("pinButton"));
        QCOMPARE(pin->text(QAccessible::Name), QStringLiteral("Keep on top"));
        QCOMPARE(pin->role(), QAccessible::Button);
        QAccessibleInterface* hide = QAccessible::queryAccessibleInterface(item("hideButton"));
        QCOMPARE(hide->text(QAccessible::Name),
                 QStringLiteral("Hide window. Audio continues while live. Ctrl+H"));
    }
};

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
