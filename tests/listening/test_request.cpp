/*
 * Checks Request, the queue of audio chunks between the code that appends audio and the task that
 * takes it. Chunks go in through append() and come out of take() one at a time, oldest first;
 * take() answers audio, idle when the wait runs out, or ended after endAudio() or a stop request.
 * giveBack() and handOver() put audio at the front of a queue, ahead of what is newer. Beyond its
 * capacity a request drops the oldest audio.
 */
#include "listening/speech.h"

#include <QTest>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {
// One value throughout, so that a chunk coming out of the queue can be recognized by its samples.
QVector<qint16> samples(qsizetype count, qint16 value)
{
    return QVector<qint16>(count, value);
}
} // namespace

class TestRequest : public QObject {
    Q_OBJECT
private slots:
    void order();
    void emptyChunks();
    void capacity();
    void endAudio();
    void idle();
    void stop();
    void acrossThreads();
    void giveBack();
    void handOver();
    void handOverCapacity();
};

void TestRequest::order()
{
    Request request;
    request.append(Chunk{samples(3, 1)});
    request.append(Chunk{samples(2, 2)});
    // Both counts are in samples, not chunks: 3 + 2. Taking audio lowers queued(), while
    // received() only records what came in.
    QCOMPARE(request.queued(), 5u);
    QCOMPARE(request.received(), 5u);
    QVector<qint16> chunk;
    QCOMPARE(request.take(chunk, {}, 0ms), Request::Next::audio);
    QCOMPARE(chunk, samples(3, 1));
    QCOMPARE(request.take(chunk, {}, 0ms), Request::Next::audio);
    QCOMPARE(chunk, samples(2, 2));
    QCOMPARE(request.queued(), 0u);
    QCOMPARE(request.received(), 5u);
}

void TestRequest::emptyChunks()
{
    Request request;
    // Queuing it would make take() answer audio with nothing to decode.
    request.append(Chunk{});
    QCOMPARE(request.received(), 0u);
    QVector<qint16> chunk;
    QCOMPARE(request.take(chunk, {}, 0ms), Request::Next::idle);
}

void TestRequest::capacity()
{
    Request request;
    const qsizetype size = 16000;
    // The number of whole chunks that fit. Two more are appended below, numbered from 0, so chunks
    // 0 and 1 are dropped, yet received() still counts them.
    const auto chunks = qsizetype(Request::capacity) / size;
    for (qsizetype i = 0; i < chunks + 2; ++i)
        request.append(Chunk{samples(size, qint16(i))});
    QCOMPARE(request.queued(), std::size_t(chunks * size));
    QCOMPARE(request.received(), std::size_t((chunks + 2) * size));
    QVector<qint16> chunk;
    QCOMPARE(request.take(chunk, {}, 0ms), Request::Next::audio);
    QCOMPARE(chunk.first(), qint16(2)); // the two oldest were dropped
}

void TestRequest::endAudio()
{
    Request request;
    request.append(Chunk{samples(4, 1)});
    request.endAudio();
    QVector<qint16> chunk;
    QCOMPARE(request.take(chunk, {}, 0ms), Request::Next::audio); // drained first
    // With the queue empty and the audio ended there is nothing to wait for; running into the 10 s
    // limit would give idle instead.
    QCOMPARE(request.take(chunk, {}, 10s), Request::Next::ended);
}

void TestRequest::idle()
{
    Request request;
    QVector<qint16> chunk;
    QCOMPARE(request.take(chunk, {}, 20ms), Request::Next::idle);
    QVERIFY(chunk.isEmpty());
}

void TestRequest::stop()
{
    Request request;
    std::stop_source source;
    std::thread stopper([&source] {
        // Gives take() time to begin waiting, so that the stop request has to wake it.
        std::this_thread::sleep_for(20ms);
        source.request_stop();
    });
    QVector<qint16> chunk;
    // Would wait a minute without the stop request.
    QCOMPARE(request.take(chunk, source.get_token(), 60s), Request::Next::ended);
    stopper.join();
}

void TestRequest::acrossThreads()
{
    auto request = std::make_shared<Request>();
    std::size_t taken = 0;
    std::thread worker([request, &taken] {
        QVector<qint16> chunk;
        // An idle answer ends the loop as well, so a stall of 10 s shows up as a short count
        // rather than a hang.
        while (request->take(chunk, {}, 10s) == Request::Next::audio)
            taken += std::size_t(chunk.size());
    });
    // These 32,000 samples have to fit within the capacity: otherwise a slow worker would lose the
    // oldest chunks and the total would fall short.
    for (int i = 0; i < 200; ++i)
        request->append(Chunk{samples(160, 1)});
    request->endAudio();
    worker.join();
    // `taken` needs no lock or atomic: only the worker writes it, and join() comes before this
    // read.
    QCOMPARE(taken, 200u * 160u);
}

void TestRequest::giveBack()
{
    // A task that ends part-way through a chunk puts the rest back for the next one.
    Request request;
    request.append(Chunk{samples(6, 1)});
    request.append(Chunk{samples(2, 2)});
    QVector<qint16> chunk;
    QCOMPARE(request.take(chunk, {}, 0ms), Request::Next::audio);
    // Four of the six samples count as used; the other two go back to the front. With the second
    // chunk that makes 4 queued, and the 1s must still come out before the 2s.
    request.giveBack(chunk.mid(4));
    QCOMPARE(request.queued(), 4u);
    QCOMPARE(request.received(), 8u); // nothing counted twice
    QCOMPARE(request.take(chunk, {}, 0ms), Request::Next::audio);
    QCOMPARE(chunk, samples(2, 1));
    QCOMPARE(request.take(chunk, {}, 0ms), Request::Next::audio);
    QCOMPARE(chunk, samples(2, 2));
    request.giveBack({});
    QCOMPARE(request.take(chunk, {}, 0ms), Request::Next::idle);
}

void TestRequest::handOver()
{
    Request ended;
    ended.append(Chunk{samples(3, 1)});
    ended.append(Chunk{samples(2, 2)});
    Request next;
    next.append(Chunk{samples(1, 3)});
    // The audio of `ended` is older, so its two chunks go ahead of the one already in `next`. They
    // count as received there too: 3 + 2 + 1 = 6.
    ended.handOver(next);
    ended.handOver(ended); // harmless
    QCOMPARE(ended.queued(), 0u);
    QCOMPARE(next.queued(), 6u);
    QCOMPARE(next.received(), 6u);
    QVector<qint16> chunk;
    for (const QVector<qint16>& expected : {samples(3, 1), samples(2, 2), samples(1, 3)}) {
        QCOMPARE(next.take(chunk, {}, 0ms), Request::Next::audio);
        QCOMPARE(chunk, expected);
    }
    QCOMPARE(next.take(chunk, {}, 0ms), Request::Next::idle);
    QCOMPARE(ended.take(chunk, {}, 0ms), Request::Next::idle);
    ended.append(Chunk{samples(4, 4)}); // still takes audio, for a later hand-over
    QCOMPARE(ended.queued(), 4u);
}

void TestRequest::handOverCapacity()
{
    // Two requests' worth is still held to one capacity, the oldest dropped first.
    const qsizetype size = 16000;
    const auto chunks = qsizetype(Request::capacity) / size;
    Request ended;
    // Numbered from 0 and filling `ended` completely. With the -1 chunk in `next` the total is one
    // chunk too many, so chunk 0 is dropped and chunk 1 comes out first.
    for (qsizetype i = 0; i < chunks; ++i)
        ended.append(Chunk{samples(size, qint16(i))});
    Request next;
    next.append(Chunk{samples(size, -1)});
    ended.handOver(next);
    QCOMPARE(next.queued(), std::size_t(chunks * size));
    QVector<qint16> chunk;
    QCOMPARE(next.take(chunk, {}, 0ms), Request::Next::audio);
    QCOMPARE(chunk.first(), qint16(1));
}

QTEST_GUILESS_MAIN(TestRequest)
#include "test_request.moc"
