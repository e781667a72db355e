#include "desk/textrules.h"

#include <QFont>
#include <QFontMetricsF>
#include <QTest>
#include <QTextLayout>

// The text rules the Desk takes from C++: the blank test of typed questions and the cut tail.
class TestTextRules : public QObject {
    Q_OBJECT

private slots:
    void blank_data()
    {
        // Blank is narrower here than QChar::isSpace: tabs and space separators count, but a line
        // feed, carriage return or line separator makes the value not blank, even among spaces.
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("blank");
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("spaces") << QStringLiteral("   ") << true;
        QTest::newRow("tab") << QStringLiteral("\t") << true;
        QTest::newRow("no-break, em and ideographic spaces")
            << QStringLiteral("\u00A0\u2003\u3000\u202F") << true;
        QTest::newRow("line feed") << QStringLiteral("\n") << false;
        QTest::newRow("carriage return") << QStringLiteral(" \r ") << false;
        QTest::newRow("line separator") << QStringLiteral("\u2028") << false;
        QTest::newRow("zero-width space is no space separator")
            << QStringLiteral("\u200B") << false;
        QTest::newRow("padded word") << QStringLiteral("\t budget \u00A0") << false;
        QTest::newRow("emoji") << QStringLiteral("\U0001F44D") << false;
    }

    void blank()
    {
        QFETCH(QString, value);
        QFETCH(bool, blank);
        QCOMPARE(TextRules().blank(value), blank);
    }

    void lastAndUpper()
    {
        const TextRules rules;
        QCOMPARE(rules.last(QStringLiteral("abc"), 190), QStringLiteral("abc"));
        // The letter e and its combining accent count as one character, so the last 2 characters
        // are three code units.
        QCOMPARE(rules.last(QStringLiteral("ae\u0301b"), 2), QStringLiteral("e\u0301b"));
        QCOMPARE(rules.upper(QStringLiteral("typed question")), QStringLiteral("TYPED QUESTION"));
        // Upper case may lengthen a text: the sharp s becomes SS, and six letters become seven.
        QCOMPARE(rules.upper(QStringLiteral("stra\u00DFe")), QStringLiteral("STRASSE"));
    }

    // Line counts, checked against widths measured apart from the layout.
    void lineCount_data()
    {
        QTest::addColumn<QString>("value");
        // The fractions keep clear of rounding at the edges. At 2.5, two words fit and a third
        // does not, so five words take 2 + 2 + 1, three lines. At 1.1, "wordword" has no space to
        // break at and is split inside the word.
        QTest::addColumn<qreal>("words");
        QTest::addColumn<int>("expected");
        QTest::newRow("empty") << QString() << 3.0 << 1;
        QTest::newRow("fits") << QStringLiteral("word word word") << 3.5 << 1;
        QTest::newRow("a word a line") << QStringLiteral("word word word") << 1.5 << 3;
        QTest::newRow("two a line") << QStringLiteral("word word word word word") << 2.5 << 3;
        QTest::newRow("a word broken anywhere") << QStringLiteral("wordword") << 1.1 << 2;
    }

    void lineCount()
    {
        QFETCH(QString, value);
        QFETCH(qreal, words);
        QFETCH(int, expected);

        QFont font;
        font.setPixelSize(13);
        // The width, in widths of "word " (the breaking space hangs past the line's end).
        const qreal width = words * QFontMetricsF(font).horizontalAdvance(QStringLiteral("word "));
        QCOMPARE(TextRules::lineCount(value, font, width), expected);
    }

    void tail_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("cut");
        QTest::newRow("fits") << QStringLiteral("a short line") << 300 << false;
        // A width of 0 returns the text whole, however long, instead of cutting it to nothing.
        QTest::newRow("not laid out yet") << QStringLiteral("word ").repeated(200) << 0 << false;
        QTest::newRow("many words") << QStringLiteral("word ").repeated(200) << 300 << true;
        QTest::newRow("one long word") << QStringLiteral("W").repeated(400) << 200 << true;
        QTest::newRow("clusters") << QStringLiteral("e\u0301").repeated(400) << 200 << true;
    }

    // Cut to its last characters, the tail starts at the first whole word they hold.
    void tailOfCharacters()
    {
        QFont font;
        font.setPixelSize(13);
        const QString value = QStringLiteral("we need the second site ready ").repeated(10);
        const QString shown = TextRules().tail(value, font, 2000, 4, 190);
        QVERIFY(shown.startsWith(QChar(0x2026)));
        const QString kept = shown.mid(1);
        QVERIFY(value.endsWith(kept));
        QVERIFY(kept.size() <= 190 && kept.size() > 180);
        QCOMPARE(value.at(value.size() - kept.size() - 1), u' ');
        // Short enough, the whole text.
        QCOMPARE(TextRules().tail(QStringLiteral("Can we talk budget?"), font, 2000, 4, 190),
                 QStringLiteral("Can we talk budget?"));
    }

    void tail()
    {
        QFETCH(QString, value);
        QFETCH(int, width);
        QFETCH(bool, cut);

        QFont font;
        font.setPixelSize(13);
        const QString shown = TextRules().tail(value, font, width, 4);
        QCOMPARE(shown.startsWith(QChar(0x2026)), cut);
        if (!cut) {
            QCOMPARE(shown, value);
            return;
        }
        const QString kept = shown.mid(1);
        QVERIFY(value.endsWith(kept));
        QVERIFY(!kept.isEmpty());
        // Whole characters only: the kept part never starts with a combining mark.
        QVERIFY(kept.at(0).category() != QChar::Mark_NonSpacing);
        QVERIFY(TextRules::lineCount(shown, font, width) <= 4);
        // As much as fits, from the start of a word where the text has words: one more word (or
        // character) would need a fifth line.
        const qsizetype at = value.size() - kept.size();
        qsizetype more = at - (value.at(at - 1).category() == QChar::Mark_NonSpacing ? 2 : 1);
        if (value.contains(u' ')) {
            QCOMPARE(value.at(at - 1), u' ');
            more = value.lastIndexOf(u' ', at - 2) + 1;
        }
        QVERIFY(TextRules::lineCount(QChar(0x2026) + value.mid(more), font, width) > 4);
    }
};

QTEST_MAIN(TestTextRules)
#include "test_textrules.moc"
