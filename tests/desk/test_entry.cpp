/*
 * Drives the desk window through its text field, chips and buttons, then checks both the state
 * behind it, read with field(), and what the items show. The data-driven tests take their rows
 * from the matching _data() slot. State that changes within the click or key press is compared at
 * once, while cards that may arrive later are polled with QTRY_COMPARE. Calls to draw() come
 * before checks on items whose content follows that state.
 */
#include "coaching/guide.h"
#include "deskfixture.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// Typed questions, the practice chips, the next example and clearing.
class TestEntry : public DeskFixture {
    Q_OBJECT

private slots:
    // Typed questions: blank ones are ignored and stay; others are coached as typed.
    void send_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<bool>("byReturn");
        QTest::addColumn<bool>("coached");

        // Both ways of sending are tried on the same blank input, so Return and the arrow button
        // have to agree on what counts as blank.
        QTest::newRow("nothing, Return") << QString() << QString() << true << false;
        QTest::newRow("nothing, arrow") << QString() << QString() << false << false;
        QTest::newRow("spaces, Return") << QStringLiteral("   ") << QString() << true << false;
        QTest::newRow("spaces, arrow") << QStringLiteral("   ") << QString() << false << false;
        // These characters go in through paste() instead of key strokes. The no-break, em and
        // ideographic spaces must count as blank just like the ordinary one.
        QTest::newRow("tab and wide spaces")
            << QString() << QStringLiteral("\t\u00A0\u2003\u3000 ") << true << false;
        QTest::newRow("padded question")
            << QStringLiteral("  Can you start on Monday?  ") << QString() << true << true;
        QTest::newRow("question, arrow")
            << QStringLiteral("Could we add a site?") << QString() << false << true;
        // Only space separators and tabs are trimmed; these are neither.
        QTest::newRow("byte order mark") << QString() << QStringLiteral(" \uFEFF ") << true << true;
        QTest::newRow("word between tabs")
            << QString() << QStringLiteral("\tbudget\t") << true << true;
    }

    // The field's content is typed followed by pasted, and it is checked before sending so that a
    // failed input step isn't mistaken for a refused question.
    void send()
    {
        QFETCH(QString, typed);
        QFETCH(QString, pasted);
        QFETCH(bool, byReturn);
        QFETCH(bool, coached);

        QVERIFY(type(QStringLiteral("entryField"), typed));
        if (!pasted.isEmpty())
            QVERIFY(paste(QStringLiteral("entryField"), pasted));
        const QString entry = typed + pasted;
        QCOMPARE(text(QStringLiteral("entryField")), entry);

        if (byReturn)
            key(Qt::Key_Return);
        else
            QVERIFY(click(QStringLiteral("sendButton")));

        // An ignored entry must leave no trace: words and source stay empty, and the blanks remain
        // in the field. This proves something only if nothing was coached before the row began.
        if (!coached) {
            QCOMPARE(field("words").toString(), QString());
            QCOMPARE(field("source").toString(), QString());
            QCOMPARE(text(QStringLiteral("entryField")), entry);
            return;
        }
        // Trimming decides only whether an entry is blank. The padded row must arrive with its two
        // spaces at each end, and "\tbudget\t" with both tabs.
        QCOMPARE(field("words").toString(), entry);
        QCOMPARE(field("source").toString(), QStringLiteral("Typed question"));
        QCOMPARE(text(QStringLiteral("entryField")), QString());
        // Words, source and the emptied field are expected as soon as the key or click returns;
        // only the cards get time to arrive.
        QTRY_COMPARE(field("cards").value<Cards>().count(), 3);
        draw();
        QCOMPARE(item(QStringLiteral("sourceTag"))->property("title").toString(),
                 QStringLiteral("TYPED QUESTION"));
        QCOMPARE(text(QStringLiteral("transcriptLine")), entry);
    }

    void chips_data()
    {
        QTest::addColumn<int>("chip");
        QTest::addColumn<QString>("label");
        QTest::newRow("Second location") << 0 << QStringLiteral("Second location");
        QTest::newRow("Friday deadline") << 1 << QStringLiteral("Friday deadline");
        QTest::newRow("Budget limit") << 2 << QStringLiteral("Budget limit");
    }

    void chips()
    {
        QFETCH(int, chip);
        QFETCH(QString, label);

        // Ties the item name to the index: chip 2 is the item "chip2", is labelled "Budget limit"
        // and must load examples().at(2).
        QCOMPARE(text(QStringLiteral("chip%1").arg(chip)), label);
        QVERIFY(practise(chip));
        QCOMPARE(field("words").toString(), examples().at(chip));
        QCOMPARE(field("source").toString(), QStringLiteral("Practice"));
        QCOMPARE(field("sample").toLongLong(), qint64(chip));
        // Compared without polling, so practise() has to return with the cards already in place.
        QCOMPARE(field("cards").value<Cards>(), cues(examples().at(chip)));
        draw();
        QCOMPARE(item(QStringLiteral("sourceTag"))->property("title").toString(),
                 QStringLiteral("PRACTICE"));
    }

    void nextExample_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QList<int>>("sequence");
        // The typed question doesn't use up an example, yet the first press gives 1, not 0. From 4
        // the next press wraps to 0, so six presses pass through all five and reach 1 again.
        QTest::newRow("after a typed question at start-up")
            << QStringLiteral("typed") << QList<int>{1, 2, 3, 4, 0, 1};
        // Practising chip 2 moves the position, so the next presses give 3, 4 and then 0.
        QTest::newRow("after Budget limit") << QStringLiteral("chip") << QList<int>{3, 4, 0};
    }

    void nextExample()
    {
        QFETCH(QString, start);
        QFETCH(QList<int>, sequence);

        if (start == QLatin1String("typed")) {
            QVERIFY(type(QStringLiteral("entryField"), QStringLiteral("Hello there")));
            key(Qt::Key_Return);
            QCOMPARE(field("words").toString(), QStringLiteral("Hello there"));
        } else {
            QVERIFY(practise(2));
        }
        for (const int expected : sequence) {
            QVERIFY(click(QStringLiteral("nextButton")));
            QCOMPARE(field("sample").toLongLong(), qint64(expected));
            QCOMPARE(field("words").toString(), examples().at(expected));
            QCOMPARE(field("source").toString(), QStringLiteral("Practice"));
            // Waits for this example's cards before the next press.
            QTRY_COMPARE(field("cards").value<Cards>().count(), 3);
        }
    }

    void clearEmptiesNotesAndEntry()
    {
        // Typing in the notes must reach brief without a separate send, which also shows there is
        // something for the clear button to remove.
        QVERIFY(type(QStringLiteral("notesArea"), QStringLiteral("Acme, two sites")));
        QCOMPARE(field("brief").toString(), QStringLiteral("Acme, two sites"));
        QVERIFY(practise(0));
        // This draft is never sent, so clearing has to empty the entry field itself as well as the
        // coached question.
        QVERIFY(type(QStringLiteral("entryField"), QStringLiteral("a draft")));
        QVERIFY(click(QStringLiteral("clearButton")));

        QCOMPARE(field("words").toString(), QString());
        QCOMPARE(field("cards").value<Cards>(), Cards());
        QCOMPARE(field("source").toString(), QString());
        QCOMPARE(field("brief").toString(), QString());
        QCOMPARE(text(QStringLiteral("entryField")), QString());
        draw();
        QVERIFY(shows(QStringLiteral("emptyState")));
        QCOMPARE(text(QStringLiteral("notesArea")), QString());
        QCOMPARE(text(QStringLiteral("emptyTitle")), QStringLiteral("Ready for the brief?"));
    }
};

QTEST_MAIN(TestEntry)
#include "test_entry.moc"
