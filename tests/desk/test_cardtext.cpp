/*
 * Has the scripted language model answer with awkward characters and follows the reply to three
 * places: the session's cards, the text drawn on the first card and that card's accessible
 * description. All three must equal the same expected string.
 */
#include "coaching/cards.h"
#include "deskfixture.h"

#include <QAccessible>
#include <QQuickItem>
#include <QTest>

// What a model writes reaches the cards by the rule for text from elsewhere: a NUL cuts nothing,
// an object replacement character blanks nothing, and the accessible text of a card is the text
// the screen shows.
class TestCardText : public DeskFixture {
    Q_OBJECT

    QQuickItem* card(int position) const { return item(QStringLiteral("card%1").arg(position)); }

private slots:
    void hiddenCharacters_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("shown");
        const QString sentence = QStringLiteral("We can look at the second site first.");
        QTest::newRow("NUL") << QString(QStringLiteral("We") + QChar(u'\0') +
                                        QStringLiteral(" can look at the second site first."))
                             << sentence;
        QTest::newRow("object replacement character") << u'\uFFFC' + sentence << sentence;
        // Only the control characters U+001B and U+0007 go; the printable rest of the sequence,
        // "[1m", stays as ordinary text.
        QTest::newRow("escape sequence and bell")
            << QStringLiteral("We can look at the \u001B[1msecond\u0007 site first.")
            << QStringLiteral("We can look at the [1msecond site first.");
        QTest::newRow("lone surrogate and private use")
            << QString(QStringLiteral("We can look at the sec") + QChar(0xD800) +
                       QStringLiteral("ond site\uE000 first."))
            << sentence;
        // The tab and the line break each become one space, which gives the plain sentence again.
        QTest::newRow("line breaks and tabs")
            << QStringLiteral("We can look\tat the\nsecond site first.") << sentence;
    }

    void hiddenCharacters()
    {
        QFETCH(QString, reply);
        QFETCH(QString, shown);
        const Cards answer{reply, QStringLiteral("Which rooms there matter most?"),
                           QStringLiteral("Second site not in scope")};
        // The answer applies to the next suggestion, so it is set before the practice question
        // asks for one.
        rig->setAvailable(true);
        rig->answer(answer);
        QVERIFY(practise(0));
        // The cards are read only once the state says Model, so that the comparison is with the
        // model's reply.
        QTRY_COMPARE_WITH_TIMEOUT(engine(), engine::State::Model, 10000);
        QCOMPARE(field("cards").value<Cards>().reply, shown);

        QQuickItem* say = card(0);
        QVERIFY(say);
        QCOMPARE(find(say, QStringLiteral("cardText"))->property("text").toString(), shown);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(say);
        QVERIFY(face);
        QCOMPARE(face->text(QAccessible::Description), shown);
    }
};

QTEST_MAIN(TestCardText)
#include "test_cardtext.moc"
