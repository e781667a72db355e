#include "coaching/guide.h"
#include "desk/practice.h"

#include <QSet>
#include <QTest>

// The practice questions the Desk offers come from the guide, and each chip from the same table.
class TestPractice : public QObject {
    Q_OBJECT

private slots:
    void examplesAreTheGuides()
    {
        QCOMPARE(Practice::examples().size(), 5);
        QCOMPARE(Practice::examples(), examples());
    }

    // Chip i coaches example i, so there is one example at least for every chip.
    void chipsNameTheFirstExamples()
    {
        const QStringList chips = Practice::chips();
        QCOMPARE(chips,
                 (QStringList{QStringLiteral("Second location"), QStringLiteral("Friday deadline"),
                              QStringLiteral("Budget limit")}));
        QVERIFY(chips.size() < Practice::examples().size());
        QCOMPARE(QSet<QString>(chips.begin(), chips.end()).size(), chips.size());
    }

    // One source label for the Desk's practice and the smoke run, as QML reads it too.
    void source()
    {
        QCOMPARE(Practice::source(), QStringLiteral("Practice"));
        const Practice practice;
        QCOMPARE(practice.property("source").toString(), QStringLiteral("Practice"));
        QCOMPARE(practice.property("chips").toStringList(), Practice::chips());
        QCOMPARE(practice.property("examples").toStringList(), examples());
    }
};

QTEST_APPLESS_MAIN(TestPractice)
#include "test_practice.moc"
