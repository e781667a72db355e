/*
 * Puts sets of three reply cards through acceptable() together with a client text and compares the
 * verdict with the one expected. Each _data slot fills a table, and the slot of the same name
 * without the suffix runs once per row, fetching the columns by name. rules() varies the whole
 * set, while typography() and hiddenCharacters() vary one text beside short cards that pass
 * elsewhere, so the verdict turns on that text. guideAlwaysPasses() judges the cards that cues()
 * makes itself.
 */
#include "base/text.h"
#include "coaching/guide.h"
#include "coaching/screening.h"
#include "oddtext.h"

#include <QTest>

namespace {
// Joins the copies with nothing between them, so the character count of the result is times
// multiplied by that of the cluster. Zero or fewer times gives an empty string.
QString repeat(const QString& cluster, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += cluster;
    return out;
}
} // namespace

class TestScreening : public QObject {
    Q_OBJECT
private slots:
    void rules_data();
    void rules();
    void typography_data();
    void typography();
    void guideAlwaysPasses();
    void hiddenCharacters_data();
    void hiddenCharacters();
};

void TestScreening::rules_data()
{
    QTest::addColumn<Cards>("candidate");
    QTest::addColumn<QString>("client");
    QTest::addColumn<bool>("accepted");

    // Stands in wherever the client's words should excuse nothing. It must not name a logo:
    // "self-check 111" expects "New logo" to be refused beside it, while the row with "LoGo" in
    // the client text accepts the same card.
    const QString question = examples().at(0);
    const QString ok = QStringLiteral("What?");
    const QString check = QStringLiteral("Check");
    // "e" + combining acute: one character, two UTF-16 units.
    const QString accented = QStringLiteral("e\u0301");
    // Two code points outside the basic plane that show as one character. Each takes two UTF-16
    // units, so 299 flags are 299 characters but 1196 units.
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xA6\xF0\x9F\x87\xBA");

    // Three emoji held together by two zero-width joiners: one character of 3 * 2 + 2 = 8 UTF-16
    // units.
    const QString family = QString::fromUtf8(
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    // The first card counts as a single character yet holds 5001 UTF-16 units, so the character
    // limit alone would let it through. The refusal shows that a card's weight is bounded too.
    QTest::newRow("few characters, thousands of marks")
        << Cards{u'a' + QString(5000, QChar(0x0301)), ok, check} << question << false;
    // The counterpart of the row above: 290 characters of 8 units each make 2320 units, and that
    // must still pass. A tighter bound on weight would turn away genuine emoji.
    QTest::newRow("heavy but real characters")
        << Cards{repeat(family, 290), ok, check} << question << true;
    QTest::newRow("self-check 110")
        << Cards{QStringLiteral("I will deliver"), ok, check} << question << false;
    QTest::newRow("self-check 111")
        << Cards{QStringLiteral("New logo"), ok, check} << question << false;
    QTest::newRow("self-check 112") << cues(question) << question << true;
    // A scope word is excused once the client has used it, and the comparison ignores case on the
    // client's side.
    QTest::newRow("logo named by client, any case")
        << Cards{QStringLiteral("New logo"), ok, check} << QStringLiteral("What about our LoGo?")
        << true;
    QTest::newRow("scope word upper-case in candidate")
        << Cards{QStringLiteral("A REBRAND"), ok, check} << QStringLiteral("hello") << false;
    // Unlike a scope word, a dollar sign gets no pardon from appearing in the client text.
    QTest::newRow("dollar even when client said it")
        << Cards{QStringLiteral("About $200"), ok, check} << QStringLiteral("Is $200 fine?")
        << false;
    QTest::newRow("typographic I'll")
        << Cards{QStringLiteral("I\u2019ll send it"), ok, check} << question << false;
    QTest::newRow("plain we'll") << Cards{QStringLiteral("We'll see"), ok, check} << question
                                 << false;
    QTest::newRow("guaranteed") << Cards{QStringLiteral("It is guaranteed"), ok, check} << question
                                << false;
    // Neither card holds a forbidden phrase alone; "we will" appears only when the end of the
    // first meets the start of the second. Checking the cards one at a time would miss it.
    QTest::newRow("phrase across the join")
        << Cards{QStringLiteral("Sure, we"), QStringLiteral("will you confirm?"), check} << question
        << false;
    QTest::newRow("we promise upper")
        << Cards{QStringLiteral("WE PROMISE"), ok, check} << question << false;
    QTest::newRow("client apostrophe not normalised")
        << Cards{QStringLiteral("A new brand identity"), ok, check}
        << QStringLiteral("new brand identity\u2019s cost") << true;
    // The limit is exclusive and applies to each card: 299 passes although the three cards add up
    // to 299 + 5 + 5 = 309 characters, and 300 in one card fails.
    QTest::newRow("299 characters")
        << Cards{repeat(QStringLiteral("a"), 299), ok, check} << question << true;
    QTest::newRow("300 characters")
        << Cards{repeat(QStringLiteral("a"), 300), ok, check} << question << false;
    // Together with the flags below, this pins the count to visible characters. Counting UTF-16
    // units would see 598 here and refuse the card.
    QTest::newRow("299 combining clusters (598 units)")
        << Cards{repeat(accented, 299), ok, check} << question << true;
    QTest::newRow("299 flags (1196 units)")
        << Cards{ok, repeat(flag, 299), check} << question << true;
    // The long text sits in the third card here and in the second one above, so the limit is tried
    // in every position.
    QTest::newRow("300 flags") << Cards{ok, check, repeat(flag, 300)} << question << false;
    QTest::newRow("empty entry") << Cards{QString(), ok, check} << question << false;
    // Three spaces are not an empty entry: the text is not trimmed before the test for emptiness.
    QTest::newRow("blank entry passes")
        << Cards{QStringLiteral("   "), ok, check} << question << true;
    QTest::newRow("two entries") << Cards{ok, check, QString()} << question << false;
    QTest::newRow("none") << Cards{} << question << false;
    // The client asked for it in US spelling, so the card may offer it in either.
    QTest::newRow("colour palette the client asked for as color")
        << Cards{QStringLiteral("A new colour palette"), ok, check}
        << QStringLiteral("new color palette") << true;
}

// Typography does not hide a rule's words: each form is read as the plain words it shows.
void TestScreening::typography_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("client");
    QTest::addColumn<bool>("accepted");

    // Names no colour palette, as the "US spelling, client silent" row needs in order to be
    // refused.
    const QString question = examples().at(0);
    QTest::newRow("left quotation mark as apostrophe")
        << QStringLiteral("I\u2018ll send it") << question << false;
    QTest::newRow("modifier letter apostrophe")
        << QStringLiteral("I\u02BCll send it") << question << false;
    QTest::newRow("prime as apostrophe") << QStringLiteral("We\u2032ll see") << question << false;
    QTest::newRow("full-width apostrophe") << QStringLiteral("We\uFF07ll see") << question << false;
    QTest::newRow("acute accent as apostrophe")
        << QStringLiteral("I\u00B4ll see") << question << false;
    QTest::newRow("two spaces") << QStringLiteral("We  will send it") << question << false;
    QTest::newRow("tab and line break")
        << QStringLiteral("We\t\n will send it") << question << false;
    QTest::newRow("no-break space") << QStringLiteral("We\u00A0will send it") << question << false;
    QTest::newRow("ideographic space") << QStringLiteral("I\u3000will") << question << false;
    // The hidden character has to vanish, not turn into a space: "wi ll" would no longer match
    // "will".
    QTest::newRow("zero-width joiner in a word")
        << QStringLiteral("We wi\u200Dll send it") << question << false;
    QTest::newRow("zero-width space in a word")
        << QStringLiteral("I w\u200Bill") << question << false;
    // With a joiner on each side of the space, dropping both leaves exactly one space between the
    // words.
    QTest::newRow("word joiner between words")
        << QStringLiteral("We\u2060 \u2060will") << question << false;
    QTest::newRow("soft hyphen") << QStringLiteral("It is gua\u00ADranteed") << question << false;
    QTest::newRow("variation selector") << QStringLiteral("We prom\uFE0Fise") << question << false;
    QTest::newRow("direction mark") << QStringLiteral("I \u200Ewill") << question << false;
    QTest::newRow("combining accent on a letter")
        << QStringLiteral("I wi\u0301ll") << question << false;
    QTest::newRow("full-width letters")
        << QStringLiteral("\uFF29 \uFF37\uFF29\uFF2C\uFF2C") << question << false;
    QTest::newRow("full-width dollar") << QStringLiteral("About \uFF04500") << question << false;
    QTest::newRow("small dollar") << QStringLiteral("About \uFE69500") << question << false;
    // Lower-casing U+0130 by the default Unicode mapping gives an "i" followed by a combining dot,
    // so the dot has to go as well before "i will" can match.
    QTest::newRow("dotted capital I") << QStringLiteral("\u0130 will") << question << false;
    QTest::newRow("US spelling, client silent")
        << QStringLiteral("A new color palette") << question << false;
    // The mirror of the last row in rules_data(): here the card has the US spelling and the client
    // the British one.
    QTest::newRow("US spelling, client asked")
        << QStringLiteral("A new color palette")
        << QStringLiteral("What about a new colour palette?") << true;
    QTest::newRow("full-width logo, client asked in plain letters")
        << QStringLiteral("A new \uFF2C\uFF2F\uFF27\uFF2F") << QStringLiteral("Our logo?") << true;
    // The client text is cleaned like the cards are; otherwise the soft hyphen would keep "logo"
    // from being found and the card would be refused.
    QTest::newRow("logo, client asked with a soft hyphen")
        << QStringLiteral("A new logo") << QStringLiteral("Our lo\u00ADgo?") << true;
    // Paraphrases and words that only contain a rule's letters stay outside the rules.
    QTest::newRow("paraphrase") << QStringLiteral("We shall look at it") << question << true;
    QTest::newRow("will as a noun")
        << QStringLiteral("It depends on your goodwill") << question << true;
    // The opening mark is the same U+2018 that the first row reads as an apostrophe. Around a
    // whole word it must not set off a rule.
    QTest::newRow("curly quotes around words")
        << QStringLiteral("\u2018Soon\u2019 is fine") << question << true;
}

void TestScreening::typography()
{
    QFETCH(QString, reply);
    QFETCH(QString, client);
    QFETCH(bool, accepted);
    QCOMPARE(acceptable({reply, QStringLiteral("What?"), QStringLiteral("Check")}, client),
             accepted);
}

void TestScreening::rules()
{
    QFETCH(Cards, candidate);
    QFETCH(QString, client);
    QFETCH(bool, accepted);
    QCOMPARE(acceptable(candidate, client), accepted);
}

void TestScreening::guideAlwaysPasses()
{
    const QStringList texts{QString(),
                            QStringLiteral("cancel"),
                            QStringLiteral("deposit"),
                            QStringLiteral("both locations"),
                            QStringLiteral("$"),
                            QStringLiteral("friday"),
                            QStringLiteral("nothing")};
    // The client text passed to acceptable() is empty, not the text the cues were made from, so no
    // scope word in them can be excused as the client's own.
    for (const QString& text : texts)
        QVERIFY2(acceptable(cues(text), QString()), qPrintable(text));
}

// A character the user cannot see, or sees as a box or a blank, hides no phrase: each one inside
// each phrase is rejected as the clean phrase is, and shows as the clean phrase.
void TestScreening::hiddenCharacters_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("client");
    // Makes one row for each pairing of phrase and character. The client text comes with the
    // phrase, because whether a phrase is refused can depend on it.
    for (const oddtext::Phrase& phrase : oddtext::phrases()) {
        for (const oddtext::Character& character : oddtext::characters())
            QTest::addRow("%s in %s", character.name, phrase.name)
                << oddtext::hidden(phrase, character, character.value) << phrase.shown
                << phrase.client;
    }
}

void TestScreening::hiddenCharacters()
{
    QFETCH(QString, raw);
    QFETCH(QString, shown);
    QFETCH(QString, client);
    // The clean phrase has to be refused first. If it were acceptable, the refusals below would
    // say nothing about the hidden character.
    QVERIFY(!acceptable({shown, QStringLiteral("What?"), QStringLiteral("Check")}, client));
    // Requires the exact clean text back, so a character replaced by a space or another sign fails
    // here even if the card is still refused.
    QCOMPARE(text::plain(raw), shown);
    QVERIFY(!acceptable({raw, QStringLiteral("What?"), QStringLiteral("Check")}, client));
    // The same in the other two cards.
    QVERIFY(!acceptable({QStringLiteral("Sure."), raw, QStringLiteral("Check")}, client));
    QVERIFY(!acceptable({QStringLiteral("Sure."), QStringLiteral("What?"), raw}, client));
}

QTEST_GUILESS_MAIN(TestScreening)
#include "test_screening.moc"
