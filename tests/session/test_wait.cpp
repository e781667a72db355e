/*
 * Checks a cancellable wait for coroutines: how a delay becomes a timer interval, that the wait
 * resumes later and once, and that a cancellation cuts it short. The coroutine pause() suspends on
 * a Wait and notes how far it got in a shared Progress, which the tests read before and after the
 * event loop has run.
 */
#include "session/wait.h"

#include <QCoroTask>
#include <QTest>
#include <limits>
#include <memory>

using namespace std::chrono_literals;

namespace {

struct Progress {
    bool before = false;
    // A count rather than a flag, so that a second resume would show as 2.
    int after = 0;
};

// The pointers are taken by value so that the suspended coroutine owns both objects; Wait itself
// is given only a reference to the cancellation.
QCoro::Task<> pause(std::chrono::nanoseconds delay, std::shared_ptr<Cancellation> cancellation,
                    std::shared_ptr<Progress> progress)
{
    progress->before = true;
    Wait wait(delay, *cancellation);
    co_await wait;
    ++progress->after;
}

} // namespace

// The cancellable pause of the coaching task.
class TestWait : public QObject {
    Q_OBJECT
private slots:
    void interval_data();
    void interval();
    void resumesLater_data();
    void resumesLater();
    void cancelEndsEarly();
};

void TestWait::interval_data()
{
    QTest::addColumn<qint64>("nanoseconds");
    QTest::addColumn<qint64>("milliseconds");
    QTest::newRow("zero") << qint64(0) << qint64(0);
    QTest::newRow("negative") << qint64(-5) << qint64(0);
    QTest::newRow("a nanosecond rounds up") << qint64(1) << qint64(1);
    QTest::newRow("speech debounce") << qint64(850'000'000) << qint64(850);
    QTest::newRow("just over") << qint64(850'000'001) << qint64(851);
    // About 9.2e12 milliseconds would not fit a timer's int, so the result stops at 2147483647.
    QTest::newRow("longest a timer holds")
        << std::numeric_limits<qint64>::max() << qint64(std::numeric_limits<int>::max());
}

void TestWait::interval()
{
    QFETCH(qint64, nanoseconds);
    QFETCH(qint64, milliseconds);
    QCOMPARE(Wait::interval(std::chrono::nanoseconds(nanoseconds)).count(), milliseconds);
}

void TestWait::resumesLater_data()
{
    QTest::addColumn<qint64>("nanoseconds");
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("no delay") << qint64(0) << false;
    QTest::newRow("short delay") << qint64(1'000'000) << false;
    // An hour in nanoseconds: only the cancellation can end it within the ten seconds the test
    // allows.
    QTest::newRow("cancelled before it began") << qint64(3'600'000'000'000) << true;
}

// Nothing after the wait runs inside the call that began it, and it resumes exactly once.
void TestWait::resumesLater()
{
    QFETCH(qint64, nanoseconds);
    QFETCH(bool, cancelled);
    auto cancellation = std::make_shared<Cancellation>();
    if (cancelled)
        cancellation->cancel();
    auto progress = std::make_shared<Progress>();
    QCoro::Task<> task = pause(std::chrono::nanoseconds(nanoseconds), cancellation, progress);
    QVERIFY(progress->before);
    QCOMPARE(progress->after, 0);
    QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 10000);
    QCOMPARE(progress->after, 1);
}

// An hour's wait ends as soon as the cancellation is requested, not inside cancel() itself.
void TestWait::cancelEndsEarly()
{
    auto cancellation = std::make_shared<Cancellation>();
    auto progress = std::make_shared<Progress>();
    QCoro::Task<> task = pause(1h, cancellation, progress);
    QCoreApplication::processEvents();
    QCOMPARE(progress->after, 0);
    cancellation->cancel();
    QCOMPARE(progress->after, 0);
    // A repeated request must not resume the coroutine again: the count still ends at 1.
    cancellation->cancel();
    QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 10000);
    QCOMPARE(progress->after, 1);
}

QTEST_GUILESS_MAIN(TestWait)
#include "test_wait.moc"
