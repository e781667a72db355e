#include "deskfixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// The Edit menu, on the text control that had the focus.
class TestEditMenu : public DeskFixture {
    Q_OBJECT

private slots:
    // The Edit menu's items act on the text control that had the focus before the menu opened.
    void editMenu_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("Select All, then Copy") << QStringLiteral("copy");
        QTest::newRow("Select All, then Cut") << QStringLiteral("cut");
    }

    void editMenu()
    {
        QFETCH(QString, command);

        const auto edit = [this](const QString& label) {
            return choose(popupEntry(QStringLiteral("Edit")), label);
        };

        QGuiApplication::clipboard()->clear();
        QVERIFY(type(QStringLiteral("entryField"), QStringLiteral("two sites")));
        QVERIFY(edit(QStringLiteral("Select All")));
        QVERIFY(edit(command == QLatin1String("copy") ? QStringLiteral("Copy")
                                                      : QStringLiteral("Cut")));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("two sites"));
        QCOMPARE(text(QStringLiteral("entryField")),
                 command == QLatin1String("copy") ? QStringLiteral("two sites") : QString());

        // Paste puts it into the notes, once they have the focus.
        QVERIFY(click(QStringLiteral("notesArea")));
        QVERIFY(edit(QStringLiteral("Paste")));
        QTRY_COMPARE(field("brief").toString(), QStringLiteral("two sites"));
    }
};

QTEST_MAIN(TestEditMenu)
#include "test_editmenu.moc"
