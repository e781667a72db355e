/*
 * Builds safetensors files byte by byte, opens them with the reader and checks the floats that
 * come back or the wording of the refusal. A file is an 8-byte header length, a JSON header and
 * the tensor data, in that order. entry() describes one tensor, json() turns the header into text,
 * file() joins the pieces and write() stores them in a temporary folder for SafeTensors::open. The
 * damaged files are mostly variations on one valid file, a 2 by 2 tensor of 16 bytes, so that each
 * points at a particular check.
 */
#include "listening/whisper/safetensors.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstring>

using whisper::SafeTensors;

namespace {

// Copies the number in the host's byte order, which matches the format's little-endian length on a
// little-endian machine. A header of 60 bytes gives 3c followed by seven zero bytes.
QByteArray lengthPrefix(quint64 length)
{
    QByteArray bytes(8, '\0');
    std::memcpy(bytes.data(), &length, 8);
    return bytes;
}

// A file of the header as written and the data after it.
QByteArray file(const QByteArray& header, const QByteArray& data)
{
    return lengthPrefix(quint64(header.size())) + header + data;
}

// Four bytes per value in the host's order, so {0.5f, -7.25f} becomes 8 bytes.
QByteArray floatBytes(std::initializer_list<float> values)
{
    QByteArray bytes;
    for (float v : values)
        bytes.append(reinterpret_cast<const char*>(&v), 4);
    return bytes;
}

// Takes bit patterns rather than numbers, so the same helper serves both F16 and BF16.
QByteArray halfBytes(std::initializer_list<quint16> values)
{
    QByteArray bytes;
    for (quint16 v : values)
        bytes.append(reinterpret_cast<const char*>(&v), 2);
    return bytes;
}

// The offsets count from the first byte after the header, and the end is exclusive: a 2 by 2 F32
// tensor spans 0 to 16. Nothing is checked here, which lets the damaged rows pass shapes and
// offsets that disagree.
QJsonObject entry(const QString& dtype, QJsonArray shape, qint64 begin, qint64 end)
{
    return QJsonObject{{QStringLiteral("dtype"), dtype},
                       {QStringLiteral("shape"), shape},
                       {QStringLiteral("data_offsets"), QJsonArray{begin, end}}};
}

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

class TestSafetensors : public QObject {
    Q_OBJECT

private:
    // Shared by the tests and removed with its contents when the test object is destroyed.
    QTemporaryDir m_dir;

    // Replaces any file of the same name, so the rows can all use "damaged". A short write aborts
    // the program, since a helper that returns a path cannot use QVERIFY, which returns without a
    // value. The file is closed on return, so its bytes are flushed before a reader opens it.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    void readsEachTypeAsFloats()
    {
        // 1.0, -2.0, the smallest half subnormal, 65504 (the largest half) and infinity.
        const QByteArray halves = halfBytes({0x3c00, 0xc000, 0x0001, 0x7bff, 0x7c00});
        // 1.0, -2.5 and 3.140625 as bfloat16.
        const QByteArray bfloats = halfBytes({0x3f80, 0xc020, 0x4049});
        const QByteArray floats = floatBytes({0.5f, -7.25f});
        const QByteArray data = floats + halves + bfloats;
        // The three blocks lie back to back: the floats take 0 to 8, the five halves 8 to 18 and
        // the three bfloats 18 to 24.
        const qint64 h = floats.size();
        const qint64 b = h + halves.size();
        const QJsonObject header{
            {QStringLiteral("__metadata__"), QJsonObject{{QStringLiteral("format"), "pt"}}},
            {QStringLiteral("f"), entry(QStringLiteral("F32"), {1, 2}, 0, h)},
            {QStringLiteral("h"), entry(QStringLiteral("F16"), {5}, h, b)},
            {QStringLiteral("b"), entry(QStringLiteral("BF16"), {3, 1}, b, data.size())},
            {QStringLiteral("empty"), entry(QStringLiteral("F32"), {0, 4}, 0, 0)}};
        const auto opened =
            SafeTensors::open(write(QStringLiteral("good"), file(json(header), data)));
        // The message may be built even when the check passes, so failure() is asked for only if
        // opening failed.
        QVERIFY2(opened.ok(), qPrintable(opened.ok() ? QString() : opened.failure().description));
        // Refers to what `opened` holds, so `opened` has to stay alive while the tensors are read.
        const SafeTensors& tensors = *opened.value();

        const auto f = tensors.floats(QStringLiteral("f"), {1, 2});
        QVERIFY(f.ok());
        QCOMPARE(f.value(), (std::vector<float>{0.5f, -7.25f}));
        const auto halvesRead = tensors.floats(QStringLiteral("h"), {5});
        QVERIFY(halvesRead.ok());
        QCOMPARE(halvesRead.value()[0], 1.0f);
        QCOMPARE(halvesRead.value()[1], -2.0f);
        // A subnormal has no implicit leading one: the pattern 0x0001 is 1/1024 of 2^-14, which is
        // 2^-24.
        QCOMPARE(halvesRead.value()[2], std::ldexp(1.0f, -24));
        // The pattern 0x7bff is 2^15 times (1 + 1023/1024), which is 65504.
        QCOMPARE(halvesRead.value()[3], 65504.0f);
        QVERIFY(std::isinf(halvesRead.value()[4]));
        const auto bfloatsRead = tensors.floats(QStringLiteral("b"), {3, 1});
        QVERIFY(bfloatsRead.ok());
        QCOMPARE(bfloatsRead.value(), (std::vector<float>{1.0f, -2.5f, 3.140625f}));
        // A dimension of 0 makes a tensor of no bytes. Its span 0 to 0 starts where f does, yet
        // must not count as an overlap.
        QVERIFY(tensors.floats(QStringLiteral("empty"), {0, 4}).ok());

        const auto missing = tensors.floats(QStringLiteral("g"), {1, 2});
        QVERIFY(!missing.ok());
        QVERIFY2(missing.failure().description.contains(QStringLiteral("g is missing")),
                 qPrintable(missing.failure().description));
        // Both shapes hold two elements, so this passes only if the dimensions themselves are
        // compared, not just their product.
        const auto misshapen = tensors.floats(QStringLiteral("f"), {2, 1});
        QVERIFY(!misshapen.ok());
        QVERIFY2(misshapen.failure().description.contains(QStringLiteral("[1, 2]")) &&
                     misshapen.failure().description.contains(QStringLiteral("[2, 1]")),
                 qPrintable(misshapen.failure().description));
    }

    // Each row gives the bytes of a file and a fragment that the refusal must contain, so a file
    // refused for a different reason fails the test.
    void refusesDamagedFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");

        const QByteArray data = floatBytes({1, 2, 3, 4});
        const auto one = [](const QJsonObject& e) { return QJsonObject{{QStringLiteral("t"), e}}; };
        const QByteArray good = json(one(entry(QStringLiteral("F32"), {2, 2}, 0, 16)));

        QTest::newRow("empty") << QByteArray() << QStringLiteral("too short");
        // Five bytes cannot hold the 8-byte length.
        QTest::newRow("length cut") << QByteArray(5, '\x10') << QStringLiteral("too short");
        // The claim exceeds the header by 100 bytes and only 16 bytes of data follow, so it
        // reaches 84 bytes past the end of the file.
        QTest::newRow("header longer than the file")
            << (lengthPrefix(quint64(good.size()) + 100) + good + data)
            << QStringLiteral("header claims");
        // With all 64 bits set, adding the 8 bytes of the prefix would wrap round to 7, so a check
        // that adds before comparing would let this through.
        QTest::newRow("header length huge")
            << (lengthPrefix(~quint64(0)) + good + data) << QStringLiteral("header claims");
        QTest::newRow("header not JSON")
            << file("{\"t\": [", data) << QStringLiteral("not a JSON object");
        // Valid JSON, but the top level has to be an object.
        QTest::newRow("header an array")
            << file("[1, 2]", data) << QStringLiteral("not a JSON object");
        QTest::newRow("cut short") << file(good, data.left(10)) << QStringLiteral("cut short");
        // The span has the right length of 16 bytes, but begins where the data ends.
        QTest::newRow("offset past the end")
            << file(json(one(entry(QStringLiteral("F32"), {2, 2}, 16, 32))), data)
            << QStringLiteral("cut short");
        QTest::newRow("span larger than the shape")
            << file(json(one(entry(QStringLiteral("F32"), {3}, 0, 16))), data)
            << QStringLiteral("needs 12 bytes, but its data offsets span 16");
        QTest::newRow("shape larger than the span")
            << file(json(one(entry(QStringLiteral("F32"), {2, 4}, 0, 16))), data)
            << QStringLiteral("needs 32 bytes");
        // Each dimension is 2^32, so the first two already multiply to 2^64, which wraps to 0 in
        // 64 bits.
        QTest::newRow("shape product overflows")
            << file(json(one(entry(QStringLiteral("F32"),
                                   {4294967296.0, 4294967296.0, 4294967296.0}, 0, 16))),
                    data)
            << QStringLiteral("invalid shape");
        QTest::newRow("negative dimension")
            << file(json(one(entry(QStringLiteral("F32"), {-4}, 0, 16))), data)
            << QStringLiteral("invalid shape");
        // A shape of {0} needs no bytes, which leaves the reversed order as the thing to refuse.
        QTest::newRow("offsets reversed")
            << file(json(one(entry(QStringLiteral("F32"), {0}, 16, 0))), data)
            << QStringLiteral("invalid data offsets");
        // The span is still exactly the 16 bytes that four floats need, and cutting off the
        // fractions would give a valid 0 to 16.
        QTest::newRow("fractional offset")
            << file(json(one(QJsonObject{{QStringLiteral("dtype"), "F32"},
                                         {QStringLiteral("shape"), QJsonArray{4}},
                                         {QStringLiteral("data_offsets"), QJsonArray{0.5, 16.5}}})),
                    data)
            << QStringLiteral("invalid data offsets");
        QTest::newRow("unknown dtype")
            << file(json(one(entry(QStringLiteral("F17"), {2, 2}, 0, 16))), data)
            << QStringLiteral("unknown dtype F17");
        QTest::newRow("no dtype")
            << file(json(one(QJsonObject{{QStringLiteral("shape"), QJsonArray{4}},
                                         {QStringLiteral("data_offsets"), QJsonArray{0, 16}}})),
                    data)
            << QStringLiteral("has no dtype");
        // Unlike F17, this type is expected to be refused by a message that does not call it
        // unknown.
        QTest::newRow("integer weights")
            << file(json(one(entry(QStringLiteral("I32"), {2, 2}, 0, 16))), data)
            << QStringLiteral("of type I32");
        QTest::newRow("no shape") << file(json(one(QJsonObject{{QStringLiteral("dtype"), "F32"},
                                                               {QStringLiteral("data_offsets"),
                                                                QJsonArray{0, 16}}})),
                                          data)
                                  << QStringLiteral("has no shape");
        // Each tensor fits its own shape, 12 and 8 bytes, and lies within the data. Only comparing
        // the two spans shows that they meet in bytes 8 to 12.
        QTest::newRow("overlapping tensors")
            << file(json(QJsonObject{
                        {QStringLiteral("a"), entry(QStringLiteral("F32"), {3}, 0, 12)},
                        {QStringLiteral("b"), entry(QStringLiteral("F32"), {2}, 8, 16)}}),
                    data)
            << QStringLiteral("share the bytes from 8 to 12");
    }

    // Opening alone must refuse the file, before any tensor is asked for, and the message must
    // also name the path.
    void refusesDamagedFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        const QString path = write(QStringLiteral("damaged"), bytes);
        const auto opened = SafeTensors::open(path);
        QVERIFY(!opened.ok());
        const QString description = opened.failure().description;
        QVERIFY2(description.contains(expected) && description.contains(path),
                 qPrintable(description));
    }

    void refusesWhatIsNotAFile()
    {
        const auto missing = SafeTensors::open(m_dir.filePath(QStringLiteral("nothing")));
        QVERIFY(!missing.ok());
        QVERIFY2(missing.failure().description.contains(QStringLiteral("no such file")),
                 qPrintable(missing.failure().description));
        // The folder exists, so it has to be told apart from a missing path by its kind.
        const auto folder = SafeTensors::open(m_dir.path());
        QVERIFY(!folder.ok());
        QVERIFY2(folder.failure().description.contains(QStringLiteral("not a regular file")),
                 qPrintable(folder.failure().description));
    }
};

QTEST_GUILESS_MAIN(TestSafetensors)
#include "test_safetensors.moc"
