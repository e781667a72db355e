#include "coaching/guide.h"
#include "desk/practice.h"
#include "doubles/scriptedsession.h"

#include <QSet>
#include <QSignalSpy>
#include <QTest>

// The practice questions the Desk offers come from the guide, and each chip from the same table;
// a practice or typed question starts a fresh session under its source.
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
        QCOMPARE(Practice::typedSource(), QStringLiteral("Typed question"));
        QCOMPARE(practice.property("typedSource").toString(), QStringLiteral("Typed question"));
    }

    // Each question runs in a fresh session: the earlier words, cards and notes' session go.
    void run_data()
    {
        QTest::addColumn<qint64>("index");
        QTest::addColumn<bool>("runs");
        QTest::newRow("first") << qint64(0) << true;
        QTest::newRow("last") << qint64(4) << true;
        QTest::newRow("past the last") << qint64(5) << false;
        QTest::newRow("negative") << qint64(-1) << false;
    }

    void run()
    {
        QFETCH(qint64, index);
        QFETCH(bool, runs);

        ScriptedSession session;
        Coach& coach = session.coach;
        Practice::ask(coach, QStringLiteral("Could we add a site?"));
        QTRY_COMPARE(coach.cards().count(), 3);
        coach.setSample(2);
        QSignalSpy resets(&coach, &Coach::engineChanged);

        Practice::run(coach, index);
        if (!runs) {
            QCOMPARE(coach.words(), QStringLiteral("Could we add a site?"));
            QCOMPARE(coach.source(), QStringLiteral("Typed question"));
            QCOMPARE(coach.sample(), 2);
            QCOMPARE(resets.size(), 0);
            return;
        }
        // reset() emptied the engine before the question was coached.
        QCOMPARE(resets.size(), 1);
        QVERIFY(coach.cards().empty());
        QCOMPARE(coach.words(), examples().at(index));
        QCOMPARE(coach.source(), QStringLiteral("Practice"));
        QCOMPARE(coach.sample(), index);
        QTRY_COMPARE(coach.cards(), cues(examples().at(index)));
    }

    // The next example follows `sample` and wraps; a sample no example has starts at the first.
    void next_data()
    {
        QTest::addColumn<qint64>("sample");
        QTest::addColumn<qint64>("next");
        QTest::newRow("first") << qint64(0) << qint64(1);
        QTest::newRow("last wraps") << qint64(4) << qint64(0);
        QTest::newRow("past the last") << qint64(9) << qint64(0);
        QTest::newRow("negative") << qint64(-3) << qint64(0);
    }

    void next()
    {
        QFETCH(qint64, sample);
        QFETCH(qint64, next);

        ScriptedSession session;
        Coach& coach = session.coach;
        coach.setSample(sample);
        Practice::next(coach);
        QCOMPARE(coach.sample(), next);
        QCOMPARE(coach.words(), examples().at(next));
        QCOMPARE(coach.source(), QStringLiteral("Practice"));
    }

    // A typed question is coached as typed, and leaves `sample` as it was.
    void ask()
    {
        ScriptedSession session;
        Coach& coach = session.coach;
        Practice::run(coach, 3);
        const QString typed = QStringLiteral("  Can you start on Monday?  ");
        Practice practice;
        QVERIFY(QMetaObject::invokeMethod(&practice, "ask", Q_ARG(Coach*, &coach),
                                          Q_ARG(QString, typed)));
        QCOMPARE(coach.words(), typed);
        QCOMPARE(coach.source(), QStringLiteral("Typed question"));
        QCOMPARE(coach.sample(), 3);
        QTRY_COMPARE(coach.cards(), cues(typed));
        // Without a session nothing happens.
        QVERIFY(
            QMetaObject::invokeMethod(&practice, "run", Q_ARG(Coach*, nullptr), Q_ARG(qint64, 0)));
    }
};

QTEST_GUILESS_MAIN(TestPractice)
#include "test_practice.moc"
