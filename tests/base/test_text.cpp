/*
 * Checks the text functions on short strings where a user-perceived character, a code point and a
 * QChar are different things. Counting and cutting go by user-perceived characters, lowercasing
 * follows Unicode without regard to language, and cleaning removes bidirectional controls. The
 * inputs and expected results are written out as rows, and a short function runs the same checks
 * on each row. Emoji are given as UTF-8 bytes, accents and controls as escapes, so that the source
 * shows what is otherwise invisible.
 */
#include "base/text.h"

#include <QTest>

// Qt Test finds the rows for a test by its name plus "_data", so the two must be renamed together,
// or QFETCH finds no data.
class TestText : public QObject {
    Q_OBJECT
private slots:
    void count_data();
    void count();
    void ends_data();
    void ends();
    void lower_data();
    void lower();
    void plain_data();
    void plain();
};

void TestText::count_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<qsizetype>("clusters");
    QTest::newRow("empty") << QString() << qsizetype(0);
    QTest::newRow("ascii") << QStringLiteral("abc") << qsizetype(3);
    // Three QChars but two characters, as the accent belongs to the e before it.
    QTest::newRow("combining mark") << QStringLiteral("e\u0301a") << qsizetype(2);
    QTest::newRow("two combining marks") << QStringLiteral("a\u0323\u0302") << qsizetype(1);
    // Three emoji of two QChars each and two joiners: eight QChars, one character.
    QTest::newRow("emoji zwj family")
        << QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F"
                             "\x91\xA7")
        << qsizetype(1);
    // Regional indicators pair up from the left, so four of them make two flags.
    QTest::newRow("two flags") << QString::fromUtf8("\xF0\x9F\x87\xA6\xF0\x9F\x87\xBA\xF0\x9F"
                                                    "\x87\xAC\xF0\x9F\x87\xA7")
                               << qsizetype(2);
    // CR and LF together are one character, so these four QChars count as three.
    QTest::newRow("crlf") << QStringLiteral("a\r\nb") << qsizetype(3);
    // The letter takes a surrogate pair: three QChars, two characters.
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
    // Asking for more than there is gives the whole text, without padding.
    QTest::newRow("shorter than n")
        << QStringLiteral("abc") << qsizetype(5) << QStringLiteral("abc") << QStringLiteral("abc");
    QTest::newRow("exact") << QStringLiteral("abc") << qsizetype(3) << QStringLiteral("abc")
                           << QStringLiteral("abc");
    // QString compares null and empty as equal, so this row accepts either.
    QTest::newRow("zero") << QStringLiteral("abc") << qsizetype(0) << QString() << QString();
    QTest::newRow("combining kept whole") << QStringLiteral("e\u0301xe\u0301") << qsizetype(1)
                                          << QStringLiteral("e\u0301") << QStringLiteral("e\u0301");
    // Three characters in nine QChars. The last two are the second flag and the x, five QChars, so
    // the cut must fall between the flags and not between two indicators of one flag.
    QTest::newRow("flags kept whole") << flag + flag + QStringLiteral("x") << qsizetype(2)
                                      << flag + flag << flag + QStringLiteral("x");
    QTest::newRow("zwj kept whole") << family + QStringLiteral("ab") + family << qsizetype(2)
                                    << family + QStringLiteral("a") << QStringLiteral("b") + family;
    // Four characters in six QChars: the line break at either end uses up one of the two asked
    // for.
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
    // One code point becomes two, so lowered text can be longer than its source and positions in
    // one don't carry over to the other.
    QTest::newRow("dotted capital I") << QStringLiteral("\u0130") << QStringLiteral("i\u0307");
    // The result is the ASCII letter, so text typed with either sign compares equal once lowered.
    QTest::newRow("kelvin sign") << QStringLiteral("\u212A") << QStringLiteral("k");
    // Turkish rules would give the dotless U+0131 here.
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
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("line");

    // More marks than one character keeps, for the row that cuts them.
    const QString marks(40, QChar(0x0301));
    const QString family = QString::fromUtf8(
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    // Just the control goes. The letters keep their stored order, so the sentence now shows
    // backwards, as it was written.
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
    // These marks open no span that needs closing, but they go as well.
    QTest::newRow("direction marks") << QStringLiteral("\u200Ea\u200Fb\u061Cc")
                                     << QStringLiteral("abc") << QStringLiteral("abc");
    // Text made of nothing but controls comes out empty.
    QTest::newRow("only controls") << QStringLiteral("\u202E\u202E") << QString() << QString();
    QTest::newRow("Hebrew stays") << QStringLiteral("\u05E9\u05DC\u05D5\u05DD")
                                  << QStringLiteral("\u05E9\u05DC\u05D5\u05DD")
                                  << QStringLiteral("\u05E9\u05DC\u05D5\u05DD");
    // The joiner is an invisible format character like the controls, yet removing it would break
    // the family into three emoji.
    QTest::newRow("joined emoji stay") << family << family << family;
    // The a and 31 marks make 32 code points, so 9 of the 40 marks are dropped. The b starts a new
    // character and is kept.
    QTest::newRow("many marks keep 32 code points")
        << u'a' + marks + u'b' << u'a' + marks.left(31) + u'b' << u'a' + marks.left(31) + u'b';
    // Here the two functions differ: plain() leaves breaks and outer blanks as they are, while
    // line() trims the ends and turns the run of two breaks into a single space.
    QTest::newRow("line breaks") << QStringLiteral(" Teams\n\u2028Classic\t ")
                                 << QStringLiteral(" Teams\n\u2028Classic\t ")
                                 << QStringLiteral("Teams Classic");
}

void TestText::plain()
{
    QFETCH(QString, value);
    QFETCH(QString, plain);
    QFETCH(QString, line);
    QCOMPARE(text::plain(value), plain);
    QCOMPARE(text::line(value), line);
}

QTEST_GUILESS_MAIN(TestText)
#include "test_text.moc"
