/*
 * Checks the limits on cutting: how many characters are taken, how many code points a single one
 * may keep, and how much the result may weigh. Strings are built from letters loaded with accents,
 * joined emoji, flags and Indic text, and expected results are built from the same pieces. Because
 * kept() derives its length from text::clusterLimit, most rows follow that constant if it changes.
 * Each cut is tried from both ends, and a character over its limit loses code points from its end
 * whichever way the text is cut.
 */
#include "base/text.h"

#include <QTest>

namespace {

QString repeated(const QString& unit, qsizetype times)
{
    return unit.repeated(times);
}

// A letter carrying this many combining acute accents, one user-perceived character.
QString heavy(QChar letter, qsizetype marks)
{
    return letter + QString(marks, QChar(0x0301));
}

// The same letter with only as many accents as one character keeps.
QString kept(QChar letter)
{
    return heavy(letter, text::clusterLimit - 1);
}

// Four emoji and three joiners: 7 code points in 11 QChars, which matters for the weight rows.
const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D"
                                         "\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6");
const QString flag = QString::fromUtf8("\xF0\x9F\x87\xA6\xF0\x9F\x87\xBA");
// England's flag: a black flag and six tag characters, all outside the Basic Multilingual Plane.
const QString england =
    QString::fromUtf8("\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0"
                      "\x81\xA5\xF3\xA0\x81\xAE\xF3\xA0\x81\xA7\xF3\xA0\x81\xBF");
// Four code points that count as one character, as the conjunct row further down relies on.
const QString devanagari = QStringLiteral("\u0915\u094D\u0937\u093F");

} // namespace

// How the text rules cut text whose characters are made of many code points.
class TestTextLimits : public QObject {
    Q_OBJECT
private slots:
    void cuts_data();
    void cuts();
    void surrogates();
    void pairsAfterIndicText_data();
    void pairsAfterIndicText();
    void weight_data();
    void weight();
};

void TestTextLimits::cuts_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<qsizetype>("n");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");

    // Indic text stays before the last letter: Qt splits emoji that follow it (below).
    const QString real = QStringLiteral("e\u0301") + family + flag + england + devanagari +
                         QStringLiteral("n\u0303");
    // Asking for exactly as many characters as there are must give the text back unchanged.
    QTest::newRow("real characters are kept whole") << real << text::count(real) << real << real;
    const QString emoji =
        QStringLiteral("e\u0301") + family + flag + england + QStringLiteral("n\u0303");
    // Five characters in all: accented e, family, flag, England, accented n. Two from either end
    // leave the middle flag out.
    QTest::newRow("real characters, cut")
        << emoji << qsizetype(2) << QStringLiteral("e\u0301") + family
        << england + QStringLiteral("n\u0303");
    // A single character, far fewer than the 600 asked for, and still it is cut: the limit on one
    // character holds even when the count removes nothing.
    QTest::newRow("letter with 100,000 marks")
        << heavy(u'a', 100000) << qsizetype(600) << kept(u'a') << kept(u'a');
    // The letter itself counts towards the limit, so with clusterLimit - 1 marks nothing is lost,
    // and in the next row exactly one mark is.
    QTest::newRow("at the limit") << heavy(u'a', text::clusterLimit - 1) << qsizetype(1)
                                  << kept(u'a') << kept(u'a');
    QTest::newRow("one mark over")
        << heavy(u'a', text::clusterLimit) << qsizetype(1) << kept(u'a') << kept(u'a');
    const QString mixed = QStringLiteral("ab") + heavy(u'x', 20000) + QStringLiteral("cd");
    // The overloaded x is third from either end, so both results include it in its shortened form.
    QTest::newRow("heavy in the middle, first three")
        << mixed << qsizetype(3) << QStringLiteral("ab") + kept(u'x')
        << kept(u'x') + QStringLiteral("cd");
    QTest::newRow("heavy in the middle, outside the cut")
        << mixed << qsizetype(2) << QStringLiteral("ab") << QStringLiteral("cd");
    // Both limits at once: 600 of the 1000 characters remain, each with its 100 accents cut down.
    QTest::newRow("many heavy characters")
        << repeated(heavy(u'z', 100), 1000) << qsizetype(600) << repeated(kept(u'z'), 600)
        << repeated(kept(u'z'), 600);
}

void TestTextLimits::cuts()
{
    QFETCH(QString, value);
    QFETCH(qsizetype, n);
    QFETCH(QString, first);
    QFETCH(QString, last);

    QCOMPARE(text::first(value, n), first);
    QCOMPARE(text::last(value, n), last);
    // Counts the result again, so a cut that made one character fall apart into several would
    // show.
    QVERIFY(text::count(text::first(value, n)) <= n);
}

void TestTextLimits::surrogates()
{
    // A flag followed by more tag characters than a character keeps: the cut falls between code
    // points, never inside a surrogate pair.
    QString tags = QString::fromUtf8("\xF0\x9F\x8F\xB4");
    for (int i = 0; i < 100; ++i)
        tags += QString::fromUtf8("\xF3\xA0\x81\xA7");
    // However many tags follow, they belong to the flag: 101 code points, one character.
    QCOMPARE(text::count(tags), qsizetype(1));
    for (const QString& cut : {text::first(tags, 1), text::last(tags, 1)}) {
        // toUcs4() counts code points, and as each of them here takes two QChars, size() must be
        // exactly twice that.
        QCOMPARE(cut.toUcs4().size(), text::clusterLimit);
        QCOMPARE(cut.size(), text::clusterLimit * 2);
        // Ending on a high surrogate would mean that half a pair was left behind.
        QVERIFY(!cut.back().isHighSurrogate());
        // The text is one character, so last() too must keep its beginning and not its final tags.
        QVERIFY(tags.startsWith(cut));
    }
}

// The emoji after the Indic letters must count one by one: one character for the letter or
// conjunct and one for each emoji makes three.
void TestTextLimits::pairsAfterIndicText_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<qsizetype>("count");

    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    QTest::newRow("letter, two emoji") << QStringLiteral("\u0915") + smile + smile << qsizetype(3);
    QTest::newRow("conjunct, two emoji") << devanagari + smile + smile << qsizetype(3);
}

void TestTextLimits::pairsAfterIndicText()
{
    QFETCH(QString, value);
    QFETCH(qsizetype, count);

    QCOMPARE(text::count(value), count);
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    QCOMPARE(text::last(value, 1), smile);
    QCOMPARE(text::last(value, 2), smile + smile);
    // One character fewer is the text without its final emoji, which is two QChars.
    QCOMPARE(text::first(value, count - 1), value.chopped(smile.size()));
}

// The third argument limits the total in QChars, on top of the number of characters.
void TestTextLimits::weight_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<qsizetype>("n");
    QTest::addColumn<qsizetype>("weight");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");

    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    QTest::newRow("plain text") << QStringLiteral("abcdef") << qsizetype(6) << qsizetype(4)
                                << QStringLiteral("abcd") << QStringLiteral("cdef");
    QTest::newRow("count binds first") << QStringLiteral("abcdef") << qsizetype(2) << qsizetype(4)
                                       << QStringLiteral("ab") << QStringLiteral("ef");
    // Two emoji weigh 4 and a third would make 6, over the limit of 5. The spare unit stays
    // unused, as half a character is not taken.
    QTest::newRow("between characters")
        << smile + smile + smile << qsizetype(3) << qsizetype(5) << smile + smile << smile + smile;
    QTest::newRow("exactly the weight") << smile + smile + smile << qsizetype(3) << qsizetype(6)
                                        << smile + smile + smile << smile + smile + smile;
    // An accented z has 101 QChars but weighs clusterLimit, its size after cutting, so three fit.
    // Weighed before cutting, fewer might.
    QTest::newRow("heavy characters weigh what they keep")
        << repeated(heavy(u'z', 100), 10) << qsizetype(10) << text::clusterLimit * 3
        << repeated(kept(u'z'), 3) << repeated(kept(u'z'), 3);
    // The family weighs 11, over the limit of 5. first() stops there with nothing and doesn't skip
    // ahead to the a, while last() takes the a and stops before the family.
    QTest::newRow("first character too heavy") << family + QStringLiteral("a") << qsizetype(2)
                                               << qsizetype(5) << QString() << QStringLiteral("a");
}

void TestTextLimits::weight()
{
    QFETCH(QString, value);
    QFETCH(qsizetype, n);
    QFETCH(qsizetype, weight);
    QFETCH(QString, first);
    QFETCH(QString, last);

    QCOMPARE(text::first(value, n, weight), first);
    QCOMPARE(text::last(value, n, weight), last);
}

QTEST_GUILESS_MAIN(TestTextLimits)
#include "test_textlimits.moc"
