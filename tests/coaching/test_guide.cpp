#include "coaching/guide.h"

#include <QTest>

namespace {
// Each group's reply identifies the group.
const QStringList replies{
    QStringLiteral("Let me check the booking terms before I confirm any fees."),
    QStringLiteral("Let me check which payment options we can offer."),
    QStringLiteral("Let me check what the quote covers and whether that would change the price or "
                   "timing."),
    QStringLiteral("Let\u2019s agree on the essentials first. I can then check what fits your "
                   "budget."),
    QStringLiteral("Let me check our availability before I promise a date."),
    QStringLiteral("Let me check what we agreed and get back to you with the options."),
};
} // namespace

class TestGuide : public QObject {
    Q_OBJECT
private slots:
    void groups_data();
    void groups();
    void triples();
    void examples_fixed();
};

void TestGuide::groups_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("group"); // 1 to 5, 6 for the default
    QTest::newRow("example 0") << examples().at(0) << 3;
    QTest::newRow("example 1") << examples().at(1) << 5;
    QTest::newRow("example 2 by dollar") << examples().at(2) << 4;
    QTest::newRow("example 3") << examples().at(3) << 2;
    QTest::newRow("example 4") << examples().at(4) << 1;
    QTest::newRow("empty") << QString() << 6;
    QTest::newRow("no keyword") << QStringLiteral("Hello there, how are you?") << 6;
    QTest::newRow("upper case") << QStringLiteral("COULD WE START FRIDAY") << 5;
    QTest::newRow("cancel beats payment")
        << QStringLiteral("Can we get a refund on the deposit?") << 1;
    QTest::newRow("location beats quote")
        << QStringLiteral("Could you quote for both locations?") << 3;
    QTest::newRow("inside a word") << QStringLiteral("It is already late") << 5;
    QTest::newRow("price beats week") << QStringLiteral("That costs $50 per week") << 4;
    QTest::newRow("lone dollar") << QStringLiteral("$") << 4;
    QTest::newRow("costume") << QStringLiteral("A costume party") << 4;
    QTest::newRow("phrase needs its blank") << QStringLiteral("secondlocation") << 6;
    QTest::newRow("phrase across lines not matched") << QStringLiteral("second\nlocation") << 6;
    QTest::newRow("installment spelling") << QStringLiteral("An INSTALLMENT plan?") << 2;
    QTest::newRow("kelvin sign is k") << QStringLiteral("Ta\u212Ae a wee\u212A off") << 5;
    QTest::newRow("dotted capital I lowers to i plus dot") << QStringLiteral("PR\u0130CE") << 6;
    QTest::newRow("typographic apostrophe kept")
        << QStringLiteral("What\u2019s the deadline?") << 5;
}

void TestGuide::groups()
{
    QFETCH(QString, text);
    QFETCH(int, group);
    const Cards cards = cues(text);
    QCOMPARE(cards.count(), 3);
    QCOMPARE(cards.reply, replies.at(group - 1));
}

void TestGuide::triples()
{
    // The two typographic apostrophes are part of the stored text.
    QCOMPARE(cues(QStringLiteral("budget")),
             (Cards{QStringLiteral("Let\u2019s agree on the essentials first. I can then check "
                                   "what fits your budget."),
                    QStringLiteral("What would you most like to keep?"),
                    QStringLiteral("Check the total including tax and any extras.")}));
    QCOMPARE(cues(QStringLiteral("urgent")).question,
             QStringLiteral("What\u2019s the latest time that would work for you?"));
    QCOMPARE(cues(QStringLiteral("reschedule")),
             (Cards{QStringLiteral("Let me check the booking terms before I confirm any fees."),
                    QStringLiteral("Would another date work for you?"),
                    QStringLiteral("Check the notice period and any costs already incurred.")}));
    QCOMPARE(cues(QStringLiteral("invoice")).check,
             QStringLiteral("Check the deposit and when the balance is due."));
    QCOMPARE(cues(QStringLiteral("both locations")).question,
             QStringLiteral("Would you need the same service at both locations?"));
    QCOMPARE(cues(QString()),
             (Cards{QStringLiteral("Let me check what we agreed and get back to you with the "
                                   "options."),
                    QStringLiteral("What matters most to you here?"),
                    QStringLiteral("Confirm who needs to approve the next step.")}));
}

void TestGuide::examples_fixed()
{
    QCOMPARE(examples(),
             (QStringList{QStringLiteral("Could you include our second location as well?"),
                          QStringLiteral("Could you have everything ready by Friday?"),
                          QStringLiteral("Can we keep the total under $2,000?"),
                          QStringLiteral("Can we pay in two instalments?"),
                          QStringLiteral("What happens if we need to cancel?")}));
    QCOMPARE(&examples(), &examples());
}

QTEST_GUILESS_MAIN(TestGuide)
#include "test_guide.moc"
