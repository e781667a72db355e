#include "listening/pipewire/ring.h"

#include <QTest>
#include <atomic>
#include <thread>

using pipewire::Ring;

namespace {

// The sample that the running count `n` stands for; wraps through every 16-bit value.
qint16 nth(std::size_t n)
{
    return qint16(n % 65536 - 32768);
}

// Offers `count` samples that continue the sequence from `from`; returns how many were kept.
std::size_t offer(Ring& ring, std::size_t from, std::size_t count)
{
    return ring.push(count, [from](std::size_t index) { return nth(from + index); });
}

} // namespace

// The lock-free ring between the realtime thread and the main thread.
class TestRing : public QObject {
    Q_OBJECT
private slots:
    void wrapAround_data();
    void wrapAround();
    void full();
    void discard();
    void concurrent();
};

void TestRing::wrapAround_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("step");
    QTest::newRow("steps dividing the capacity") << 8 << 4;
    QTest::newRow("steps that straddle the end") << 7 << 3;
    QTest::newRow("one at a time") << 5 << 1;
    QTest::newRow("the whole ring each time") << 6 << 6;
}

void TestRing::wrapAround()
{
    QFETCH(int, capacity);
    QFETCH(int, step);
    Ring ring{std::size_t(capacity)};
    std::size_t sent = 0;
    QVector<qint16> taken;
    // Enough rounds to pass the end of the storage many times over.
    for (int round = 0; round < 10 * capacity; ++round) {
        QCOMPARE(offer(ring, sent, std::size_t(step)), std::size_t(step));
        const Ring::Taken result = ring.take(taken);
        QCOMPARE(result.count, std::size_t(step));
        QCOMPARE(result.dropped, std::size_t(0));
        QCOMPARE(taken.size(), qsizetype(step));
        for (int index = 0; index < step; ++index)
            QCOMPARE(taken[index], nth(sent + std::size_t(index)));
        sent += std::size_t(step);
    }
    // Nothing is handed over twice.
    QCOMPARE(ring.take(taken).count, std::size_t(0));
    QVERIFY(taken.isEmpty());
}

void TestRing::full()
{
    Ring ring(10);
    QCOMPARE(offer(ring, 0, 6), std::size_t(6));
    // Four fit; the producer drops the other three rather than wait.
    QCOMPARE(offer(ring, 6, 7), std::size_t(4));
    QCOMPARE(offer(ring, 10, 5), std::size_t(0));

    QVector<qint16> taken;
    Ring::Taken result = ring.take(taken);
    QCOMPARE(result.count, std::size_t(10));
    QCOMPARE(result.dropped, std::size_t(8));
    for (qsizetype index = 0; index < taken.size(); ++index)
        QCOMPARE(taken[index], nth(std::size_t(index)));

    // The count is handed over once, and the ring has room again.
    QCOMPARE(offer(ring, 10, 3), std::size_t(3));
    result = ring.take(taken);
    QCOMPARE(result.count, std::size_t(3));
    QCOMPARE(result.dropped, std::size_t(0));
    QCOMPARE(taken, (QVector<qint16>{nth(10), nth(11), nth(12)}));
}

void TestRing::discard()
{
    Ring ring(4);
    QCOMPARE(offer(ring, 0, 6), std::size_t(4));
    ring.discard();
    QVector<qint16> taken;
    const Ring::Taken result = ring.take(taken);
    QCOMPARE(result.count, std::size_t(0));
    QCOMPARE(result.dropped, std::size_t(0));
    QCOMPARE(offer(ring, 6, 4), std::size_t(4));
    QCOMPARE(ring.take(taken).count, std::size_t(4));
    QCOMPARE(taken.first(), nth(6));
}

void TestRing::concurrent()
{
    // A small ring and uneven bursts, so that the producer often finds it full and the two
    // threads meet at every position of the storage.
    Ring ring(97);
    constexpr std::size_t total = 1'000'000;
    std::atomic<bool> done{false};
    // What the producer's offers kept, in order: the samples the consumer must see.
    QVector<qint16> kept;
    kept.reserve(qsizetype(total));
    std::thread producer([&] {
        std::size_t offered = 0;
        std::size_t burst = 1;
        while (offered < total) {
            const std::size_t count = std::min(burst, total - offered);
            const std::size_t fitted = offer(ring, offered, count);
            for (std::size_t index = 0; index < fitted; ++index)
                kept.append(nth(offered + index));
            offered += count;
            burst = burst % 61 + 1;
            if (burst % 7 == 0)
                std::this_thread::yield();
        }
        done.store(true, std::memory_order_release);
    });

    QVector<qint16> received;
    std::size_t dropped = 0;
    QVector<qint16> taken;
    for (;;) {
        const bool finished = done.load(std::memory_order_acquire);
        const Ring::Taken result = ring.take(taken);
        QCOMPARE(qsizetype(result.count), taken.size());
        received += taken;
        dropped += result.dropped;
        // After the producer's last push, one more take empties the ring.
        if (finished && result.count == 0 && result.dropped == 0)
            break;
    }
    producer.join();

    QCOMPARE(received.size(), kept.size());
    QVERIFY(received == kept);
    QCOMPARE(std::size_t(received.size()) + dropped, total);
}

QTEST_GUILESS_MAIN(TestRing)
#include "test_ring.moc"
