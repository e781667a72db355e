/*
 * Puts questions into the real window and checks how they and their answers show. A question goes
 * from the entry field into the session in full, and the line on screen is then shortened twice,
 * first to 190 characters and then to four lines. The second test has the model answer a practice
 * question and checks that the three cards show their whole text, carry accessible names and let
 * it be copied.
 */
#include "base/text.h"
#include "deskfixture.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// The transcript line and the cards below it.
class TestTranscript : public DeskFixture {
    Q_OBJECT

private slots:
    // The transcript line: the newest 190 characters, on at most 4 lines, cut at the start.
    void transcriptLine_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<int>("width");
        // True only when the four-line limit cuts the text and puts an ellipsis in front. The
        // 190-character limit leaves no mark: the words below make 300 characters, lose the first
        // 110 and still count as not cut.
        QTest::addColumn<bool>("cut");

        const QString words = QStringLiteral("we need the second site ready ").repeated(10);
        QTest::newRow("short") << QStringLiteral("Can we talk budget?") << QString() << 398
                               << false;
        QTest::newRow("long, fits 4 lines") << words << QString() << 398 << false;
        QTest::newRow("long and wide, narrow window")
            << QStringLiteral("WMWMWMWMWM ").repeated(25) << QString() << 350 << true;
        QTest::newRow("clusters") << QString() << QStringLiteral("e\u0301 ").repeated(150) << 350
                                  << false;
        // Each repeat is an emoji with a skin tone, one visible character of four UTF-16 units, so
        // a cut by units could split it.
        QTest::newRow("wide clusters")
            << QString() << QStringLiteral("\U0001F44D\U0001F3FD").repeated(200) << 350 << true;
    }

    void transcriptLine()
    {
        QFETCH(QString, typed);
        QFETCH(QString, pasted);
        QFETCH(int, width);
        QFETCH(bool, cut);

        window()->resize(width, window()->height());
        QVERIFY(type(QStringLiteral("entryField"), typed));
        if (!pasted.isEmpty())
            QVERIFY(paste(QStringLiteral("entryField"), pasted));
        key(Qt::Key_Return);
        const QString words = field("words").toString();
        // The session keeps everything entered; the shortening concerns only the display.
        QCOMPARE(words, typed + pasted);
        draw();

        const QString tail = text::last(words, 190);
        QQuickItem* line = item(QStringLiteral("transcriptLine"));
        const QString shown = line->property("text").toString();
        QVERIFY(line->property("lineCount").toInt() <= 4);
        QCOMPARE(shown.startsWith(QChar(0x2026)), cut);
        if (!cut) {
            QCOMPARE(shown, tail);
            return;
        }
        // The newest words show, and the cut keeps whole characters and all 4 lines.
        const QString kept = shown.mid(1);
        QVERIFY(tail.endsWith(kept));
        // A cut inside a character would leave a piece on each side, each counted by itself, and
        // the two counts would add up to more than the whole. Equal sums show that the cut falls
        // between characters.
        QCOMPARE(text::count(kept) + text::count(tail.left(tail.size() - kept.size())),
                 text::count(tail));
        // Fewer lines would mean that more was cut than the limit asks for.
        QCOMPARE(line->property("lineCount").toInt(), 4);
    }

    void cardsShowInFullAndCopy()
    {
        // The model and its answer are prepared before the question is asked, so that this
        // question is the one it answers.
        rig->setAvailable(true);
        const QString reply = QStringLiteral(
            "Let me look at what a second location would involve for the schedule, the team "
            "and the equipment, and come back to you with what changes and what stays.");
        rig->answer({reply, QStringLiteral("Which site should open first?"),
                     QStringLiteral("Check the scope note before replying.")});
        QVERIFY(practise(0));
        // The cards are read only once the engine reports the model, so that they hold its answer.
        QTRY_COMPARE(engine(), engine::State::Model);
        draw();

        const QStringList tags{QStringLiteral("SAY"), QStringLiteral("ASK NEXT"),
                               QStringLiteral("CHECK")};
        const Cards shown = field("cards").value<Cards>();
        const QStringList cards{shown.reply, shown.question, shown.check};
        for (int position = 0; position < 3; ++position) {
            QQuickItem* card = item(QStringLiteral("card%1").arg(position));
            QVERIFY(card && card->isVisible());
            QQuickItem* body = find(card, QStringLiteral("cardText"));
            QCOMPARE(body->property("text").toString(), cards[position]);
            // Never truncated: the card holds all of its text.
            QVERIFY(card->height() >= body->property("contentHeight").toReal());
            // The accessible name is the card's tag, not its text, so it stays the same whatever
            // the answer says.
            QVERIFY(QAccessible::queryAccessibleInterface(card));
            QCOMPARE(QAccessible::queryAccessibleInterface(card)->text(QAccessible::Name),
                     tags[position]);
        }
        QQuickItem* say = find(item(QStringLiteral("card0")), QStringLiteral("cardText"));
        // Confirms that the reply really wraps, without which the height check above would prove
        // little.
        QVERIFY(say->property("lineCount").toInt() >= 4);

        // Emptied first, so that text left from before cannot pass for the copy. The click puts
        // the focus in the card's text, and selecting all there must take the reply alone.
        QGuiApplication::clipboard()->clear();
        QVERIFY(click(say));
        key(Qt::Key_A, Qt::ControlModifier);
        key(Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), reply);
    }
};

QTEST_MAIN(TestTranscript)
#include "test_transcript.moc"
