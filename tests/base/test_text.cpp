/*
 * Checks how Unicode text is counted, cut at either end, lowercased, cleaned of controls and
 * escaped for a terminal. Each check is a pair of slots: the one ending in _data fills a table,
 * then Qt Test runs its partner once per row, which fetches the columns and compares the result
 * with the row's literals. Counting and cutting go by clusters, what a reader sees as one
 * character, so many rows hold text where that differs from the number of QChars. The rows share
 * no state, so a new case needs just a new row.
 */
#include "base/text.h"

#include <QTest>

class TestText : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds a table by name: the suffix _data must follow the exact name of the slot that
    // uses it, or that slot runs without rows and its QFETCH fails.
    void count_data();
    void count();
    void ends_data();
    void ends();
    void lower_data();
    void lower();
    void plain_data();
    void plain();
    void printable_data();
    void printable();
};

void TestText::count_data()
{
    QTest::addColumn<QString>("value");
    // The type here, in the rows and in QFETCH must be the same one. That is why the numbers are
    // wrapped in qsizetype(): a bare 0 is an int, and Qt Test stops on the mismatch.
    QTest::addColumn<qsizetype>("clusters");
    QTest::newRow("empty") << QString() << qsizetype(0);
    QTest::newRow("ascii") << QStringLiteral("abc") << qsizetype(3);
    QTest::newRow("combining mark") << QStringLiteral("e\u0301a") << qsizetype(2);
    QTest::newRow("two combining marks") << QStringLiteral("a\u0323\u0302") << qsizetype(1);
    // Three emoji of two QChars each and two joiners make 8 QChars and 5 code points, yet one
    // cluster.
    QTest::newRow("emoji zwj family")
        << QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F"
                             "\x91\xA7")
        << qsizetype(1);
    // Four code points with no joiner between them: they pair up from the left, so the answer is
    // 2, neither 4 nor 1.
    QTest::newRow("two flags") << QString::fromUtf8("\xF0\x9F\x87\xA6\xF0\x9F\x87\xBA\xF0\x9F"
                                                    "\x87\xAC\xF0\x9F\x87\xA7")
                               << qsizetype(2);
    // A carriage return and the line feed after it are one cluster: a, the break, b.
    QTest::newRow("crlf") << QStringLiteral("a\r\nb") << qsizetype(3);
    // The letter is a surrogate pair, so the value has 3 QChars but 2 clusters. The hex escape
    // ends before x because x is no hex digit; a letter from a to f there would be taken into the
    // escape.
    QTest::newRow("astral letter") << QString::fromUtf8("\xF0\x9D\x90\x80x") << qsizetype(2);
}

void TestText::count()
{
    QFETCH(QString, value);
    QFETCH(qsizetype, clusters);
    QCOMPARE(text::count(value), clusters);
}

void TestText::ends_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<qsizetype>("n");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xA6\xF0\x9F\x87\xBA");
    const QString family = QString::fromUtf8(
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    // Asking for more clusters than there are gives the whole text from both ends, without
    // padding.
    QTest::newRow("shorter than n")
        << QStringLiteral("abc") << qsizetype(5) << QStringLiteral("abc") << QStringLiteral("abc");
    QTest::newRow("exact") << QStringLiteral("abc") << qsizetype(3) << QStringLiteral("abc")
                           << QStringLiteral("abc");
    // QCOMPARE treats a null and an empty QString as equal, so this row doesn't fix which of the
    // two comes back.
    QTest::newRow("zero") << QStringLiteral("abc") << qsizetype(0) << QString() << QString();
    QTest::newRow("combining kept whole") << QStringLiteral("e\u0301xe\u0301") << qsizetype(1)
                                          << QStringLiteral("e\u0301") << QStringLiteral("e\u0301");
    // Each flag is 4 QChars. The first two clusters are both flags, 8 QChars, and the last two are
    // the second flag and x; a cut by QChars or by code points would split a flag.
    QTest::newRow("flags kept whole") << flag + flag + QStringLiteral("x") << qsizetype(2)
                                      << flag + flag << flag + QStringLiteral("x");
    QTest::newRow("zwj kept whole") << family + QStringLiteral("ab") + family << qsizetype(2)
                                    << family + QStringLiteral("a") << QStringLiteral("b") + family;
    // Four clusters: break, a, b, break. Two from either end therefore take 3 QChars.
    QTest::newRow("crlf kept whole") << QStringLiteral("\r\nab\r\n") << qsizetype(2)
                                     << QStringLiteral("\r\na") << QStringLiteral("b\r\n");
}

void TestText::ends()
{
    QFETCH(QString, value);
    QFETCH(qsizetype, n);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QCOMPARE(text::first(value, n), first);
    QCOMPARE(text::last(value, n), last);
}

void TestText::lower_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("lowered");
    QTest::newRow("ascii") << QStringLiteral("COULD WE START FRIDAY")
                           << QStringLiteral("could we start friday");
    // The result is longer than the input: one QChar becomes i and a combining dot. Positions
    // found in lowered text needn't fit the original.
    QTest::newRow("dotted capital I") << QStringLiteral("\u0130") << QStringLiteral("i\u0307");
    QTest::newRow("kelvin sign") << QStringLiteral("\u212A") << QStringLiteral("k");
    // The result must not depend on the user's locale; Turkish rules would give a dotless i.
    QTest::newRow("plain I is not Turkish") << QStringLiteral("I") << QStringLiteral("i");
    QTest::newRow("apostrophe untouched")
        << QStringLiteral("I\u2019LL") << QStringLiteral("i\u2019ll");
    QTest::newRow("greek") << QStringLiteral("\u03A9") << QStringLiteral("\u03C9");
}

void TestText::lower()
{
    QFETCH(QString, value);
    QFETCH(QString, lowered);
    QCOMPARE(text::lower(value), lowered);
}

// Bidirectional controls go wherever they are; the text they would reorder stays as stored, and
// right-to-left script and joined emoji are left alone.
void TestText::plain_data()
{
    // One table serves two functions: the column plain is what text::plain returns, line what
    // text::line returns for the same value.
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("line");

    const QString marks(40, QChar(0x0301));
    const QString family = QString::fromUtf8(
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    QTest::newRow("right-to-left override") << QStringLiteral("\u202E.yadirF yb ti reviled lliw I")
                                            << QStringLiteral(".yadirF yb ti reviled lliw I")
                                            << QStringLiteral(".yadirF yb ti reviled lliw I");
    QTest::newRow("override closed by pop")
        << QStringLiteral("Zoom \u202Dgnitsil\u202C Meetings")
        << QStringLiteral("Zoom gnitsil Meetings") << QStringLiteral("Zoom gnitsil Meetings");
    QTest::newRow("embeddings") << QStringLiteral("\u202Aa\u202Bb\u202C") << QStringLiteral("ab")
                                << QStringLiteral("ab");
    QTest::newRow("isolates") << QStringLiteral("\u2066x\u2067y\u2068z\u2069")
                              << QStringLiteral("xyz") << QStringLiteral("xyz");
    QTest::newRow("direction marks") << QStringLiteral("\u200Ea\u200Fb\u061Cc")
                                     << QStringLiteral("abc") << QStringLiteral("abc");
    QTest::newRow("only controls") << QStringLiteral("\u202E\u202E") << QString() << QString();
    QTest::newRow("Hebrew stays") << QStringLiteral("\u05E9\u05DC\u05D5\u05DD")
                                  << QStringLiteral("\u05E9\u05DC\u05D5\u05DD")
                                  << QStringLiteral("\u05E9\u05DC\u05D5\u05DD");
    QTest::newRow("joined emoji stay") << family << family << family;
    // The limit counts the base letter: a and 31 of the 40 marks make 32 code points, and the
    // other 9 are dropped. The b starts a new cluster and is kept.
    QTest::newRow("many marks keep 32 code points")
        << u'a' + marks + u'b' << u'a' + marks.left(31) + u'b' << u'a' + marks.left(31) + u'b';
    // In plain, each break or tab becomes one blank, so the line feed and U+2028 give two. In
    // line, runs of blanks shrink to one and the ends are trimmed.
    QTest::newRow("line breaks") << QStringLiteral(" Teams\n\u2028Classic\t ")
                                 << QStringLiteral(" Teams  Classic  ")
                                 << QStringLiteral("Teams Classic");
    // The rest of the rule for text from elsewhere.
    QTest::newRow("C0 controls") << QStringLiteral("a\u0001b\u0007c\u001B[31md\bx")
                                 << QStringLiteral("abc[31mdx") << QStringLiteral("abc[31mdx");
    // U+0085 is a line break as well as a C1 control, so it becomes a blank where its neighbours
    // vanish.
    QTest::newRow("DEL and C1 controls") << QStringLiteral("a\u007Fb\u0080c\u009Bd\u0085e")
                                         << QStringLiteral("abcd e") << QStringLiteral("abcd e");
    QTest::newRow("NUL does not end the text")
        << QString(QStringLiteral("We") + QChar(u'\0') + QStringLiteral(" will"))
        << QStringLiteral("We will") << QStringLiteral("We will");
    // The three places a half pair can be: a low half at the start, a high half before a letter,
    // and a high half at the very end, where there is no next QChar to look at.
    QTest::newRow("lone surrogates") << QString(QChar(0xDC00) + QStringLiteral("a") +
                                                QChar(0xD800) + QStringLiteral("b") + QChar(0xD800))
                                     << QStringLiteral("ab") << QStringLiteral("ab");
    // The two pairs built from QChars are U+10FFFD, private use, and U+2FFFD, unassigned. Each is
    // well formed, so it goes only if the pair is judged as one code point.
    QTest::newRow("private use, noncharacters, unassigned")
        << QString(QStringLiteral("a\uE000b\uFFFFc\uFDD0d\u0378e") + QChar(0xDBFF) + QChar(0xDFFD) +
                   u'f' + QChar(0xD87F) + QChar(0xDFFD) + u'g')
        << QStringLiteral("abcdefg") << QStringLiteral("abcdefg");
    QTest::newRow("object replacement character")
        << QStringLiteral("\uFFFCWe will") << QStringLiteral("We will")
        << QStringLiteral("We will");
    // CR and LF together give one blank, but two CRs are two breaks and give two in plain.
    QTest::newRow("Windows line break is one blank")
        << QStringLiteral("one.\r\ntwo.\r\rthree") << QStringLiteral("one. two.  three")
        << QStringLiteral("one. two. three");
    // U+000B and U+000C are C0 controls too, but they separate words and so become blanks instead
    // of vanishing.
    QTest::newRow("spaces of every kind")
        << QStringLiteral("a\u00A0b\u2003c\u3000d\u2029e\u000Bf\u000Cg")
        << QStringLiteral("a b c d e f g") << QStringLiteral("a b c d e f g");
    // What real text needs stays.
    QTest::newRow("format characters in emoji and scripts stay")
        << QStringLiteral("\u0915\u094D\u200D\u0937 \u00AD")
        << QStringLiteral("\u0915\u094D\u200D\u0937 \u00AD")
        << QStringLiteral("\u0915\u094D\u200D\u0937 \u00AD");
    // Unlike U+FFFC just before it in Unicode, U+FFFD is kept.
    QTest::newRow("replacement character stays")
        << QStringLiteral("a\uFFFDb") << QStringLiteral("a\uFFFDb") << QStringLiteral("a\uFFFDb");
}

// Lines for a terminal: controls still in the text are written as escapes, the rest as it is.
void TestText::printable_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain text") << QStringLiteral("I can help \u00E9 \U0001F44D")
                                << QStringLiteral("I can help \u00E9 \U0001F44D");
    QTest::newRow("escape sequence") << QStringLiteral("\u001B[31mred\b\b\u007F")
                                     << QStringLiteral("\\x1b[31mred\\x08\\x08\\x7f");
    QTest::newRow("line feed and tab")
        << QStringLiteral("a\nb\tc") << QStringLiteral("a\\x0ab\\x09c");
    QTest::newRow("C1 control") << QStringLiteral("a\u009B2Jb\u0085")
                                << QStringLiteral("a\\u009b2Jb\\u0085");
    QTest::newRow("NUL") << QString(QStringLiteral("We") + QChar(u'\0') + QStringLiteral(" will"))
                         << QStringLiteral("We\\x00 will");
    // Half a pair has no UTF-8 form, so without the escape its value would be lost when the line
    // is encoded.
    QTest::newRow("lone surrogate")
        << QString(QStringLiteral("a") + QChar(0xD800)) << QStringLiteral("a\\ud800");
    QTest::newRow("override") << QStringLiteral("\u202Eabc") << QStringLiteral("\\u202eabc");
}

void TestText::printable()
{
    QFETCH(QString, value);
    QFETCH(QString, shown);
    QCOMPARE(text::printable(value), shown);
    const QByteArray line = text::terminal(value);
    // The terminal form is the printable form in UTF-8 with one line feed added, the only one in
    // the line since those in the value are escaped.
    QCOMPARE(line, shown.toUtf8() + '\n');
    QCOMPARE(line.count('\n'), 1);
    // The cast matters where char is signed: the UTF-8 bytes of é would be negative and fail the
    // test. A C1 control passes this loop, as its bytes are 0x80 or above, so the comparison with
    // shown is what catches it.
    for (const char byte : line.chopped(1))
        QVERIFY2(uchar(byte) >= 0x20 && uchar(byte) != 0x7F, line.constData());
}

void TestText::plain()
{
    QFETCH(QString, value);
    QFETCH(QString, plain);
    QFETCH(QString, line);
    QCOMPARE(text::plain(value), plain);
    QCOMPARE(text::line(value), line);
}

// The guiless main creates a QCoreApplication, so the test needs no display. The moc include below
// it is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestText)
#include "test_text.moc"
