/*
 * Drives the desk window with typed, pasted, heard and practised input and compares what its items
 * show with the values that field() reports. The data-driven test checks where a long transcript
 * is cut, and the one after it checks that the uncut words can still be shown and copied. The card
 * test scripts the model's reply and follows it into the cards and the clipboard. Each check of
 * the layout comes after a draw(), and results that arrive through the event loop are awaited with
 * the QTRY macros.
 */
#include "base/text.h"
#include "desk/textrules.h"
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
        QTest::addColumn<bool>("cut");

        // 30 characters ten times make 300, so this text loses its start to the 190-character
        // limit even where the lines would hold it.
        const QString words = QStringLiteral("we need the second site ready ").repeated(10);
        QTest::newRow("short") << QStringLiteral("Can we talk budget?") << QString() << 398
                               << false;
        QTest::newRow("long, fits 4 lines") << words << QString() << 398 << true;
        QTest::newRow("long and wide, narrow window")
            << QStringLiteral("WMWMWMWMWM ").repeated(25) << QString() << 350 << true;
        // Each e and its combining accent are two code units but one character, so 150 repeats
        // give 300 characters in 450 units. A cut that counted units could part an accent from its
        // letter.
        QTest::newRow("clusters") << QString() << QStringLiteral("e\u0301 ").repeated(150) << 350
                                  << true;
        // Each emoji with its skin tone takes four code units, and there are no spaces, so the cut
        // has no word start to go to.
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
        QCOMPARE(words, typed + pasted);
        draw();

        const QString tail = text::last(words, 190);
        QQuickItem* line = item(QStringLiteral("transcriptLine"));
        const QString shown = line->property("text").toString();
        QVERIFY(line->property("lineCount").toInt() <= 4);
        // The ellipsis must be there exactly when something was cut, so this also fails for a
        // short text that gains one.
        QCOMPARE(shown.startsWith(QChar(0x2026)), cut);
        if (!cut) {
            QCOMPARE(shown, tail);
            return;
        }
        // The newest words show, and the cut keeps whole characters, starting at a word where the
        // text has words; with the word (or character) before it, it would need a fifth line
        // or more than 190 characters.
        const QString kept = shown.mid(1);
        QVERIFY(tail.endsWith(kept));
        // A cut inside a character would leave a piece of it on both sides, and the two counts
        // would add up to more than the whole: a letter and its accent count 1 together but 1 + 1
        // apart.
        QCOMPARE(text::count(kept) + text::count(tail.left(tail.size() - kept.size())),
                 text::count(tail));
        // The index in the full text where the kept part starts, in code units. It counts from the
        // end, because the kept part is a suffix.
        const qsizetype at = words.size() - kept.size();
        qsizetype more = at - (words.at(at - 1).category() == QChar::Mark_NonSpacing ? 2 : 1);
        if (words.contains(u' ')) {
            QCOMPARE(words.at(at - 1), u' ');
            // Finds the start of the word before the cut. The search begins at at - 2 to step over
            // the space just checked: in "aa bb cc" with "cc" kept, at is 6, the space found is at
            // 2, and more becomes 3. With no earlier space, -1 + 1 gives the start of the text.
            more = words.lastIndexOf(u' ', at - 2) + 1;
        }
        const QString longer = words.mid(more);
        // One broken limit is enough to show that the cut was needed. The ellipsis counts towards
        // the lines but not towards the 190 characters, and the item's own font and width make the
        // wrapping comparable.
        QVERIFY(text::count(longer) > 190 ||
                TextRules::lineCount(QChar(0x2026) + longer, line->property("font").value<QFont>(),
                                     line->width()) > 4);
    }

    // The whole session's words, far more than the line and the session's history hold, show
    // on demand and copy whole.
    void wholeTranscript()
    {
        QVERIFY(goLive());
        QStringList said;
        for (int i = 0; i < 20; ++i) {
            const QString sentence =
                QStringLiteral("sentence %1 about the second site and what it needs").arg(i);
            // Before sentence i the rig must have reached task i + 1, so every sentence waits for
            // a further task instead of going to the one that took the sentence before.
            QTRY_COMPARE(rig->tasks(), i + 1);
            QVERIFY(rig->hear(sentence, true));
            said << sentence;
            // Only the end is compared, which holds even when older words have been dropped from
            // the front.
            QTRY_VERIFY(field("words").toString().endsWith(sentence));
        }
        // Ten sentences of 50 characters and ten of 51, each with a space before it, make 1030,
        // above the 950 checked next.
        const QString whole = u' ' + said.join(u' ');
        QVERIFY(whole.size() > 950);
        QCOMPARE(field("transcript").toString(), whole);
        draw();
        QQuickItem* line = item(QStringLiteral("transcriptLine"));
        QVERIFY(line->property("text").toString().startsWith(QChar(0x2026)));
        QVERIFY(shows(QStringLiteral("wholeTranscript")));
        QVERIFY(click(QStringLiteral("wholeTranscript")));
        QTRY_COMPARE(line->property("text").toString(), whole);
        // The same item switches back, so the copy below is made while the line shows only the cut
        // text and must still give all the words.
        QVERIFY(click(QStringLiteral("wholeTranscript")));
        QTRY_VERIFY(line->property("text").toString().startsWith(QChar(0x2026)));

        // Emptied first, so that text left from an earlier copy cannot pass the comparison.
        QGuiApplication::clipboard()->clear();
        QVERIFY(click(QStringLiteral("copyTranscript")));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), whole);

        // A new session starts from nothing.
        QVERIFY(click(QStringLiteral("mainAction")));
        QTRY_VERIFY(!field("live").toBool());
        QVERIFY(click(QStringLiteral("clearButton")));
        QTRY_COMPARE(field("transcript").toString(), QString());
    }

    void cardsShowInFullAndCopy()
    {
        rig->setAvailable(true);
        const QString reply = QStringLiteral(
            "Let me look at what a second location would involve for the schedule, the team "
            "and the equipment, and come back to you with what changes and what stays.");
        // The answer is queued before the question is asked, since the model takes its reply from
        // the script at the moment of the call.
        rig->answer({reply, QStringLiteral("Which site should open first?"),
                     QStringLiteral("Check the scope note before replying.")});
        QVERIFY(practise(0));
        QTRY_COMPARE(engine(), engine::State::Model);
        draw();

        const QStringList tags{QStringLiteral("SAY"), QStringLiteral("ASK NEXT"),
                               QStringLiteral("CHECK")};
        const Cards shown = field("cards").value<Cards>();
        // In the same order as the tags, so that one position picks the card, its text and its
        // accessible name.
        const QStringList cards{shown.reply, shown.question, shown.check};
        for (int position = 0; position < 3; ++position) {
            QQuickItem* card = item(QStringLiteral("card%1").arg(position));
            QVERIFY(card && card->isVisible());
            QQuickItem* body = find(card, QStringLiteral("cardText"));
            QCOMPARE(body->property("text").toString(), cards[position]);
            // Never truncated: the card holds all of its text.
            QVERIFY(card->height() >= body->property("contentHeight").toReal());
            QVERIFY(QAccessible::queryAccessibleInterface(card));
            QCOMPARE(QAccessible::queryAccessibleInterface(card)->text(QAccessible::Name),
                     tags[position]);
        }
        QQuickItem* say = find(item(QStringLiteral("card0")), QStringLiteral("cardText"));
        // Makes sure the height check above was made on a reply that really wraps.
        QVERIFY(say->property("lineCount").toInt() >= 4);

        QGuiApplication::clipboard()->clear();
        // The click puts the focus in this text, so that select-all and copy take the reply alone,
        // without the tag or the other cards.
        QVERIFY(click(say));
        key(Qt::Key_A, Qt::ControlModifier);
        key(Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), reply);
    }
};

QTEST_MAIN(TestTranscript)
#include "test_transcript.moc"
