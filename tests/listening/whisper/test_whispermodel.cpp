/*
 * Loads a real Whisper model and compares what it computes with stored reference numbers, then
 * feeds the loader damaged copies and checks the wording of each refusal. The helpers at the top
 * read audio clips and take a weights file apart and put it together again, so that a test can
 * change one detail. One model is loaded before the tests and shared by them. Tests that need a
 * changed model write into a temporary folder of links and load that instead. The rest covers
 * token decoding, loop detection, invalid samples and the thread limit.
 */
#include "listening/whisper/inspection.h"
#include "listening/whisper/tokenizer.h"
#include "listening/whisper/whisper.h"
#include "support/voice.h"
#include "whisperhub.h"

#include <QDir>
#include <QFile>
#include <QFloat16>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <sched.h>

// Changes a copy of the model's folder.
using Damage = std::function<void(const QString&)>;
// Lets QTest::addColumn and QFETCH carry the type in a test row. The macro has to stand outside
// any namespace, hence its place above the anonymous one.
Q_DECLARE_METATYPE(Damage)
Q_DECLARE_METATYPE(std::vector<int>)

namespace {

const QString tinyName = QStringLiteral("openai/whisper-tiny");

// The reference numbers, made by tests/data/whisper-reference.py with the transformers package.
QJsonObject reference()
{
    QFile file(QStringLiteral(MURMURLINE_TEST_DATA "/whisper-tiny.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file.fileName()));
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Gives 16-bit samples as floats from -1 up to just below 1: -32768 becomes -1.0 and 32767 becomes
// about 0.99997. A .raw file is taken as bare samples in the machine's byte order. One that cannot
// be opened gives an empty vector, which the sample count check in featuresMatchTheReference
// reports.
std::vector<float> clip(const QString& path)
{
    QVector<qint16> samples;
    if (path.endsWith(QLatin1String(".raw"))) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            // An odd last byte is dropped by the division, and the copy below takes its length
            // from the samples, so it stays within both buffers.
            samples.resize(bytes.size() / 2);
            std::memcpy(samples.data(), bytes.constData(), std::size_t(samples.size()) * 2);
        }
    } else {
        samples = voice::readWave(path);
    }
    std::vector<float> floats(std::size_t(samples.size()));
    for (std::size_t i = 0; i < floats.size(); ++i)
        floats[i] = float(samples[qsizetype(i)]) / 32768.0f;
    return floats;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    // The path is usually a link made by copyOf. Opening it for writing would follow the link and
    // overwrite the real model, so the link goes first and a new file takes its place.
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The file is read completely before writeAll removes it. A file that is not a JSON object would
// reach the edit as an empty object.
void editJson(const QString& path, const std::function<void(QJsonObject&)>& edit)
{
    QJsonObject object = QJsonDocument::fromJson(readAll(path)).object();
    edit(object);
    writeAll(path, QJsonDocument(object).toJson());
}

// Builds a safetensors file: eight bytes of header length, the header as JSON, then the tensor
// data. Data offsets in the header count from the end of the header, so with 100 bytes of JSON,
// offset 0 is byte 108 of the file. The length is copied in the machine's byte order, which must
// be little-endian to suit the format.
QByteArray withHeader(const QJsonObject& header, const QByteArray& data)
{
    const QByteArray text = QJsonDocument(header).toJson(QJsonDocument::Compact);
    QByteArray bytes(8, '\0');
    const quint64 length = quint64(text.size());
    std::memcpy(bytes.data(), &length, 8);
    return bytes + text + data;
}

// The real weights file split into its header and its data.
struct Weights {
    QJsonObject header;
    QByteArray data;
};

// The reverse of withHeader. The file must hold at least the eight length bytes, as they are
// copied without a check; this is meant for the intact weights, before any damage.
Weights split(const QByteArray& file)
{
    quint64 length = 0;
    std::memcpy(&length, file.constData(), 8);
    return {QJsonDocument::fromJson(file.mid(8, qsizetype(length))).object(),
            file.mid(8 + qsizetype(length))};
}

// Every F32 tensor rewritten as F16 or BF16, rounded to the nearest.
QByteArray narrowed(const Weights& weights, bool bfloat)
{
    QJsonObject header;
    QByteArray data;
    for (auto it = weights.header.begin(); it != weights.header.end(); ++it) {
        // The metadata entry describes no tensor and has no offsets, so it is carried over as it
        // is.
        if (it.key() == QLatin1String("__metadata__")) {
            header.insert(it.key(), it.value());
            continue;
        }
        QJsonObject entry = it.value().toObject();
        const QJsonArray offsets = entry.value(QLatin1String("data_offsets")).toArray();
        const qsizetype begin = qsizetype(offsets[0].toDouble());
        const qsizetype end = qsizetype(offsets[1].toDouble());
        // Tensors are appended in the order the header's keys are walked, which need not be their
        // order in the source data. The new offsets therefore come from the growing output and not
        // from halving the old ones.
        const qsizetype start = data.size();
        // Takes four bytes and appends two, whatever dtype the entry names, so the input must be
        // F32 throughout. A tensor of 368640 bytes shrinks to 184320.
        for (qsizetype at = begin; at < end; at += 4) {
            float value;
            std::memcpy(&value, weights.data.constData() + at, 4);
            quint16 bits;
            if (bfloat) {
                quint32 raw;
                std::memcpy(&raw, &value, 4);
                // A bfloat16 is the upper half of a 32-bit float. Adding 0x7fff plus the lowest
                // kept bit rounds to the nearest and sends ties to the even value: 0x3f808000
                // gives 0x3f80, while 0x3f818000 gives 0x3f82. Plain shifting would always cut
                // towards zero.
                bits = quint16((raw + 0x7fffu + ((raw >> 16) & 1u)) >> 16);
            } else {
                const qfloat16 half(value);
                std::memcpy(&bits, &half, 2);
            }
            data.append(reinterpret_cast<const char*>(&bits), 2);
        }
        entry.insert(QStringLiteral("dtype"),
                     bfloat ? QStringLiteral("BF16") : QStringLiteral("F16"));
        // JSON numbers are doubles, which hold whole numbers exactly up to 2^53, far beyond these
        // offsets.
        entry.insert(QStringLiteral("data_offsets"),
                     QJsonArray{double(start), double(data.size())});
        header.insert(it.key(), entry);
    }
    return withHeader(header, data);
}

// Asks for the failure only if there is one, so it can be put in the message of a check whichever
// way loading went.
QString failureOf(const Outcome<std::shared_ptr<const WhisperModel>>& loaded)
{
    return loaded.ok() ? QStringLiteral("(it loaded)") : loaded.failure().description;
}

} // namespace

// Qt Test runs initTestCase first and skips the other tests if it fails, so they may use the three
// fields without checking them. A slot ending in _data supplies the rows for the slot of the same
// name without that ending.
class TestWhisperModel : public QObject {
    Q_OBJECT

private:
    // The real snapshot folder. Tests only read from it; whatever they change goes through copyOf.
    QString m_folder;
    std::shared_ptr<const WhisperModel> m_model;
    QJsonObject m_reference;

    // The model's files linked into a fresh folder, so that one of them can be replaced.
    QString copyOf(QTemporaryDir& dir)
    {
        // Files in a Hugging Face snapshot are commonly relative links themselves, so each new
        // link points to the resolved, absolute path. The folder vanishes with the QTemporaryDir,
        // which the caller has to keep alive while using the returned path.
        for (const QFileInfo& info : QDir(m_folder).entryInfoList(QDir::Files))
            QFile::link(info.canonicalFilePath(), dir.filePath(info.fileName()));
        return dir.path();
    }

private slots:
    void initTestCase()
    {
        QString why;
        // With an empty result, QFAIL returns from here and its message tells how to get the
        // model.
        m_folder = whisperhub::snapshot(tinyName, &why);
        if (m_folder.isEmpty())
            QFAIL(qPrintable(why));
        const auto loaded = WhisperModel::load(m_folder);
        QVERIFY2(loaded.ok(), qPrintable(failureOf(loaded)));
        m_model = loaded.value();
        m_reference = reference();
        // Numbers taken from another model would make the comparisons below meaningless, so the
        // reference file has to name this one.
        QCOMPARE(m_reference.value(QLatin1String("model")).toString(), tinyName);
    }

    void namesTheModel()
    {
        // The shared model sits in the cache layout and is named after its repository. The same
        // files in a plain folder carry no repository name, so there the folder's own name is
        // expected.
        QCOMPARE(m_model->name(), tinyName);
        QCOMPARE(m_model->folder(), QFileInfo(m_folder).absoluteFilePath());
        QTemporaryDir dir;
        const auto plain = WhisperModel::load(copyOf(dir));
        QVERIFY2(plain.ok(), qPrintable(failureOf(plain)));
        QCOMPARE(plain.value()->name(), QDir(dir.path()).dirName());
    }

    void featuresMatchTheReference_data()
    {
        QTest::addColumn<QJsonObject>("expected");
        // Rows can be built from the reference because initTestCase has already run when Qt Test
        // asks for them.
        for (const QJsonValue& c : m_reference.value(QLatin1String("clips")).toArray()) {
            const QJsonObject object = c.toObject();
            QTest::newRow(
                qPrintable(QFileInfo(object.value(QLatin1String("file")).toString()).fileName()))
                << object;
        }
    }

    // The log-mel features within 1e-4 of the reference at chosen points, and their statistics
    // over the whole window within 1e-5; the first text token's five likeliest candidates and
    // their logits within 0.005 (of about 20), the no-speech probability within 1 % of itself,
    // and the greedy transcript token for token. Measured: 2.4e-7, 4.4e-10, 1.8e-4 and 0.01 %.
    void featuresMatchTheReference()
    {
        QFETCH(QJsonObject, expected);
        const std::vector<float> samples = clip(expected.value(QLatin1String("file")).toString());
        // A clip of another length would shift the features, so this is settled before any number
        // is compared.
        QCOMPARE(qint64(samples.size()),
                 qint64(expected.value(QLatin1String("samples")).toInteger()));
        const whisper::Trace trace = whisper::Inspection::trace(*m_model, samples);

        const int frames = whisper::Inspection::frames(*m_model);
        QCOMPARE(trace.features.size(),
                 std::size_t(whisper::Inspection::melBins(*m_model)) * std::size_t(frames));
        const QJsonObject mel = expected.value(QLatin1String("mel")).toObject();
        for (const QJsonValue& p : mel.value(QLatin1String("points")).toArray()) {
            const QJsonArray point = p.toArray();
            const int bin = point[0].toInt();
            const int frame = point[1].toInt();
            // Features lie bin after bin, each bin holding its frames in a row. With 3000 frames,
            // bin 2 at frame 5 is at index 6005.
            const double value =
                trace.features[std::size_t(bin) * std::size_t(frames) + std::size_t(frame)];
            QVERIFY2(std::abs(value - point[2].toDouble()) < 1e-4,
                     qPrintable(QStringLiteral("bin %1, frame %2: %3, reference %4")
                                    .arg(bin)
                                    .arg(frame)
                                    .arg(value)
                                    .arg(point[2].toDouble())));
        }
        const double count = double(trace.features.size());
        // The start value 0.0 makes the sum a double. An integer 0 would truncate the running sum
        // at each addition.
        const double mean =
            std::accumulate(trace.features.begin(), trace.features.end(), 0.0) / count;
        // The squares are later divided by the full count, not by one less, giving the population
        // deviation.
        double squares = 0;
        for (float v : trace.features)
            squares += (v - mean) * (v - mean);
        const auto [low, high] = std::minmax_element(trace.features.begin(), trace.features.end());
        const std::pair<const char*, double> statistics[] = {
            {"mean", mean}, {"std", std::sqrt(squares / count)}, {"min", *low}, {"max", *high}};
        for (const auto& [key, value] : statistics)
            QVERIFY2(std::abs(value - mel.value(QLatin1String(key)).toDouble()) < 1e-5,
                     qPrintable(QStringLiteral("%1: %2, reference %3")
                                    .arg(QLatin1String(key))
                                    .arg(value)
                                    .arg(mel.value(QLatin1String(key)).toDouble())));

        const QJsonObject first = expected.value(QLatin1String("firstStep")).toObject();
        const QJsonArray ids = first.value(QLatin1String("ids")).toArray();
        const QJsonArray logits = first.value(QLatin1String("logits")).toArray();
        std::vector<int> order(trace.firstLogits.size());
        std::iota(order.begin(), order.end(), 0);
        // Sorts token ids by falling logit, but only as far as the first five places; the rest
        // stay in no particular order. There must be at least five logits.
        std::partial_sort(order.begin(), order.begin() + 5, order.end(), [&](int a, int b) {
            return trace.firstLogits[std::size_t(a)] > trace.firstLogits[std::size_t(b)];
        });
        // A reference id has to be somewhere among the five, not at the same rank, since two
        // nearly equal logits may swap places within the tolerance.
        for (qsizetype i = 0; i < ids.size(); ++i) {
            const int id = ids[i].toInt();
            const double logit = trace.firstLogits[std::size_t(id)];
            QVERIFY2(std::abs(logit - logits[i].toDouble()) < 0.005,
                     qPrintable(QStringLiteral("token %1: %2, reference %3")
                                    .arg(id)
                                    .arg(logit)
                                    .arg(logits[i].toDouble())));
            QVERIFY2(
                std::find(order.begin(), order.begin() + 5, id) != order.begin() + 5,
                qPrintable(QStringLiteral("token %1 is not among the five likeliest").arg(id)));
        }
        const double noSpeech = expected.value(QLatin1String("noSpeechProbability")).toDouble();
        // The tolerance scales with the reference: 0.02 allows a difference below 0.0002. As the
        // comparison is strict, a reference of exactly 0 could not pass.
        QVERIFY2(
            std::abs(trace.noSpeechProbability - noSpeech) < 0.01 * noSpeech,
            qPrintable(
                QStringLiteral("%1, reference %2").arg(trace.noSpeechProbability).arg(noSpeech)));

        std::vector<int> tokens;
        for (const QJsonValue& t : expected.value(QLatin1String("tokens")).toArray())
            tokens.push_back(t.toInt());
        QCOMPARE(trace.tokens, tokens);
        // The same samples now go through the public call, which ties its text and token count to
        // the traced run above.
        const WhisperResult result = m_model->transcribe(samples);
        QCOMPARE(result.text, expected.value(QLatin1String("text")).toString());
        QCOMPARE(result.tokens, int(tokens.size()));
        QVERIFY(!result.dropped && !result.cancelled);
        // The mean is a natural logarithm of probabilities, so it lies below 0. Staying above -1
        // means the tokens had a geometric mean probability over about 0.37.
        QVERIFY(result.meanLogProbability < 0 && result.meanLogProbability > -1);
    }

    // Half and bfloat16 weights give the same words as the 32-bit ones.
    void readsNarrowWeights()
    {
        const QJsonObject expected =
            m_reference.value(QLatin1String("clips")).toArray()[1].toObject();
        const std::vector<float> samples = clip(expected.value(QLatin1String("file")).toString());
        // The real weights are split once, and both narrow versions are made from the same 32-bit
        // values, so rounding does not add up.
        const Weights weights = split(readAll(m_folder + QStringLiteral("/model.safetensors")));
        for (const bool bfloat : {false, true}) {
            QTemporaryDir dir;
            const QString folder = copyOf(dir);
            writeAll(folder + QStringLiteral("/model.safetensors"), narrowed(weights, bfloat));
            const auto loaded = WhisperModel::load(folder);
            QVERIFY2(loaded.ok(), qPrintable(failureOf(loaded)));
            // Only the text is compared, since rounded weights move the logits slightly.
            QCOMPARE(loaded.value()->transcribe(samples).text,
                     expected.value(QLatin1String("text")).toString());
        }
    }

    // Each row pairs a change to the folder with a piece of the message it must cause. Nothing is
    // changed here: the functions run later, in refusesBadModels, when these local helpers are
    // gone. They therefore capture by value.
    void refusesBadModels_data()
    {
        QTest::addColumn<Damage>("damage");
        QTest::addColumn<QString>("expected");
        const auto weightsPath = [](const QString& folder) {
            return folder + QStringLiteral("/model.safetensors");
        };
        // The name is kept as a bare pointer, so it has to be a string literal or something else
        // that outlives the rows.
        const auto removing = [](const char* name) {
            return Damage([name](const QString& folder) {
                QFile::remove(folder + QLatin1Char('/') + QLatin1String(name));
            });
        };
        const auto editing = [](const char* name, std::function<void(QJsonObject&)> edit) {
            return Damage([name, edit](const QString& folder) {
                const QString path = folder + QLatin1Char('/') + QLatin1String(name);
                editJson(path, edit);
            });
        };
        // The real weights with their header changed; the data as it was.
        const auto relabelling = [weightsPath](std::function<void(QJsonObject&)> edit) {
            // The header may grow or shrink freely, because offsets count from its end and the
            // data moves along with it.
            return Damage([weightsPath, edit](const QString& folder) {
                Weights weights = split(readAll(weightsPath(folder)));
                edit(weights.header);
                writeAll(weightsPath(folder), withHeader(weights.header, weights.data));
            });
        };
        // QJsonObject hands out copies, so the edited entry has to be inserted again to take
        // effect.
        const auto tensor = [](QJsonObject& header, const char* name,
                               const std::function<void(QJsonObject&)>& edit) {
            QJsonObject entry = header.value(QLatin1String(name)).toObject();
            edit(entry);
            header.insert(QLatin1String(name), entry);
        };
        // A small weights file of its own: the first convolution's tensors as given.
        const auto small = [weightsPath](QJsonArray shape, const char* dtype, bool bias) {
            // Gives the weight four bytes per value whatever the dtype says. The shape [384, 80,
            // 3] has 92160 values and takes bytes 0 to 368640; the bias follows with 384 values
            // and ends at 370176.
            return Damage([=](const QString& folder) {
                qint64 count = 1;
                for (const QJsonValue& n : shape)
                    count *= n.toInteger();
                QJsonObject header{
                    {QStringLiteral("model.encoder.conv1.weight"),
                     QJsonObject{{QStringLiteral("dtype"), QLatin1String(dtype)},
                                 {QStringLiteral("shape"), shape},
                                 {QStringLiteral("data_offsets"), QJsonArray{0, count * 4}}}}};
                if (bias)
                    header.insert(QStringLiteral("model.encoder.conv1.bias"),
                                  QJsonObject{{QStringLiteral("dtype"), "F32"},
                                              {QStringLiteral("shape"), QJsonArray{384}},
                                              {QStringLiteral("data_offsets"),
                                               QJsonArray{count * 4, count * 4 + 384 * 4}}});
                // The zero bytes match the offsets exactly, so neither a short file nor a gap can
                // be the reason for refusal.
                writeAll(weightsPath(folder),
                         withHeader(header,
                                    QByteArray(qsizetype(count * 4 + (bias ? 384 * 4 : 0)), '\0')));
            });
        };

        QTest::newRow("no config")
            << removing("config.json") << QStringLiteral("config.json cannot be read");
        QTest::newRow("no vocabulary")
            << removing("vocab.json") << QStringLiteral("vocab.json cannot be read");
        QTest::newRow("no added tokens")
            << removing("added_tokens.json") << QStringLiteral("added_tokens.json cannot be read");
        QTest::newRow("no generation config")
            << removing("generation_config.json")
            << QStringLiteral("generation_config.json cannot be read");
        QTest::newRow("no feature settings")
            << removing("preprocessor_config.json")
            << QStringLiteral("preprocessor_config.json cannot be read");
        QTest::newRow("no weights")
            << removing("model.safetensors") << QStringLiteral("no such file");
        QTest::newRow("config not JSON") << Damage([](const QString& folder) {
            writeAll(folder + QStringLiteral("/config.json"), "{\"d_model\": ");
        }) << QStringLiteral("config.json is not a JSON object");
        QTest::newRow("config without width")
            << editing("config.json", [](QJsonObject& o) { o.remove(QStringLiteral("d_model")); })
            << QStringLiteral("d_model should be a whole number from 1 to 8192, not missing");
        // This is a whole number, but far too large for a 32-bit count, so it must be refused by
        // its range.
        QTest::newRow("config with huge layers") << editing("config.json", [](QJsonObject& o) {
            o.insert(QStringLiteral("encoder_layers"), 1e12);
        }) << QStringLiteral("encoder_layers should be a whole number");
        // The width is 384, and 384 divided by 7 leaves 6.
        QTest::newRow("heads do not divide the width")
            << editing(
                   "config.json",
                   [](QJsonObject& o) { o.insert(QStringLiteral("encoder_attention_heads"), 7); })
            << QStringLiteral("not a multiple of the attention heads");
        QTest::newRow("other mel bins") << editing("preprocessor_config.json", [](QJsonObject& o) {
            o.insert(QStringLiteral("feature_size"), 128);
        }) << QStringLiteral("128 mel bins are not the model's 80");
        // Whisper's second convolution halves the number of frames, so 2000 frames give 1000
        // positions where 3000 would give the 1500 needed.
        QTest::newRow("other frames") << editing("preprocessor_config.json", [](QJsonObject& o) {
            o.insert(QStringLiteral("nb_max_frames"), 2000);
        }) << QStringLiteral("2000 frames do not fill the model's 1500 positions");
        // The 1 is a valid token id, so the message has to single out the second entry.
        QTest::newRow("suppressed token out of range")
            << editing("generation_config.json",
                       [](QJsonObject& o) {
                           o.insert(QStringLiteral("suppress_tokens"), QJsonArray{1, 99999999});
                       })
            << QStringLiteral("suppress_tokens holds 99999999, which is not a token");
        // Ids count from 0, which makes 51864 the last valid one and 51865 the first outside.
        QTest::newRow("vocabulary id out of range") << editing("vocab.json", [](QJsonObject& o) {
            o.insert(QStringLiteral("hello"), 51865);
        }) << QStringLiteral("the id 51865, outside the model's 51865 tokens");
        QTest::newRow("truncated weights") << Damage([weightsPath](const QString& folder) {
            const QByteArray bytes = readAll(weightsPath(folder));
            writeAll(weightsPath(folder), bytes.left(bytes.size() * 3 / 5));
        }) << QStringLiteral("is the file cut short?");
        // The length claims the size of the whole file, but the eight length bytes come off first,
        // so the header would run eight bytes past the end.
        QTest::newRow("header longer than the file")
            << Damage([weightsPath](const QString& folder) {
                   QByteArray bytes = readAll(weightsPath(folder));
                   const quint64 length = quint64(bytes.size());
                   std::memcpy(bytes.data(), &length, 8);
                   writeAll(weightsPath(folder), bytes);
               })
            << QStringLiteral("its header claims");
        // The shape asks for 384 x 80 x 4 values of four bytes, 491520 in all, while the untouched
        // offsets still cover the 368640 of the real shape.
        QTest::newRow("header lying about a size") << relabelling([tensor](QJsonObject& h) {
            tensor(h, "model.encoder.conv1.weight", [](QJsonObject& e) {
                e.insert(QStringLiteral("shape"), QJsonArray{384, 80, 4});
            });
        }) << QStringLiteral("needs 491520 bytes, but its data offsets span 368640");
        // Both ends move back by eight, so the size still fits the shape and only the overlap with
        // the tensor before it gives the change away.
        QTest::newRow("header lying about offsets") << relabelling([tensor](QJsonObject& h) {
            tensor(h, "model.encoder.conv1.bias", [](QJsonObject& e) {
                const QJsonArray o = e.value(QLatin1String("data_offsets")).toArray();
                e.insert(QStringLiteral("data_offsets"),
                         QJsonArray{o[0].toDouble() - 8, o[1].toDouble() - 8});
            });
        }) << QStringLiteral("two tensors share the bytes");
        // The span stays at 1536 bytes, right for 384 values, so only the position beyond the end
        // of the file is wrong.
        QTest::newRow("header lying about the end") << relabelling([tensor](QJsonObject& h) {
            tensor(h, "model.encoder.conv1.bias", [](QJsonObject& e) {
                e.insert(QStringLiteral("data_offsets"), QJsonArray{4e9, 4e9 + 1536});
            });
        }) << QStringLiteral("model.encoder.conv1.bias ends at byte 4000001536");
        QTest::newRow("unknown dtype")
            << small({384, 80, 3}, "Q4_K", true) << QStringLiteral("unknown dtype Q4_K");
        // Data and offsets agree with this shape, so the file is consistent in itself and only the
        // comparison with the configuration can refuse it.
        QTest::newRow("wrong shape")
            << small({384, 80, 2}, "F32", true)
            << QStringLiteral("model.encoder.conv1.weight has the shape [384, 80, 2] "
                              "where the model's configuration needs [384, 80, 3]");
        QTest::newRow("missing tensor") << small({384, 80, 3}, "F32", false)
                                        << QStringLiteral("model.encoder.conv1.bias is missing");
        // Both tensors of the first convolution are right here, so checking has to get past them
        // and name the next one.
        QTest::newRow("missing later tensor")
            << small({384, 80, 3}, "F32", true)
            << QStringLiteral("model.encoder.conv2.weight is missing");
    }

    void refusesBadModels()
    {
        QFETCH(Damage, damage);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString folder = copyOf(dir);
        // Runs on a fresh folder for each row, so no damage carries over to the next.
        damage(folder);
        const auto loaded = WhisperModel::load(folder);
        QVERIFY(!loaded.ok());
        QVERIFY2(loaded.failure().description.contains(expected), qPrintable(failureOf(loaded)));
        // The user has to learn which folder is meant, whatever went wrong in it.
        QVERIFY2(loaded.failure().description.contains(folder), qPrintable(failureOf(loaded)));
    }

    // Byte-level tokens read back as UTF-8, also where a character's bytes are split over
    // tokens; special tokens and ids outside the vocabulary leave nothing.
    void decodesBytesToText()
    {
        const auto loaded = whisper::Tokenizer::load(m_folder, 51865);
        QVERIFY(loaded.ok());
        const whisper::Tokenizer& tokenizer = loaded.value();
        // The vocabulary spells raw bytes as printable characters, a space included. Text has to
        // be translated byte by byte before its token can be looked up.
        const auto written = [](const QByteArray& bytes) {
            QString text;
            for (char b : bytes)
                text += QChar(whisper::Tokenizer::byteCharacter(static_cast<unsigned char>(b)));
            return text;
        };
        // The euro sign is three bytes in UTF-8 and each gets a token of its own, so decode must
        // join the bytes before reading them as text.
        const QByteArray euro = QStringLiteral("\u20ac").toUtf8();
        std::vector<int> ids{tokenizer.id(written(" caf")), tokenizer.id(written("\xc3\xa9"))};
        for (char b : euro)
            ids.push_back(tokenizer.id(written(QByteArray(1, b))));
        ids.push_back(tokenizer.id(QStringLiteral("<|endoftext|>")));
        ids.push_back(tokenizer.id(written(" 5")));
        ids.push_back(99999);
        ids.push_back(-3);
        // The last two ids are invalid on purpose and left out of the search. Among the others a
        // -1 would mark a failed lookup, which decoding would pass over without a sign.
        QVERIFY(std::find(ids.begin(), ids.end() - 2, -1) == ids.end() - 2);
        QCOMPARE(ids.front(), 15246);
        QVERIFY(tokenizer.special(tokenizer.id(QStringLiteral("<|nocaptions|>"))));
        QVERIFY(!tokenizer.special(ids.front()));
        QCOMPARE(tokenizer.decode(ids), QStringLiteral(" caf\u00e9\u20ac 5"));
    }

    // A loop of greedy decoding ends after its third time round and keeps the first.
    void endsRepetitionLoops_data()
    {
        QTest::addColumn<std::vector<int>>("tokens");
        // The number of tokens at the end that only repeat and are to be dropped; 0 means no loop.
        QTest::addColumn<int>("repeated");
        const std::vector<int> phrase{11, 12, 13, 14, 15};
        std::vector<int> thrice{1, 2};
        for (int i = 0; i < 3; ++i)
            thrice.insert(thrice.end(), phrase.begin(), phrase.end());
        // Two tokens lead in and five follow three times, 17 in all. The first round stays, so the
        // other two count: 10.
        QTest::newRow("a phrase three times") << thrice << 10;
        QTest::newRow("a phrase twice") << std::vector<int>(thrice.begin(), thrice.end() - 5) << 0;
        // Twelve equal tokens count as a group of four said three times, so four stay and eight
        // go. Eleven are too few, and so are the six tokens of the word and comma below.
        QTest::newRow("one token twelve times") << std::vector<int>(12, 7) << 8;
        QTest::newRow("one token eleven times") << std::vector<int>(11, 7) << 0;
        QTest::newRow("a word and a comma three times") << std::vector<int>{5, 6, 5, 6, 5, 6} << 0;
        QTest::newRow("no loop") << std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}
                                 << 0;
        QTest::newRow("nothing") << std::vector<int>{} << 0;
    }

    void endsRepetitionLoops()
    {
        QFETCH(std::vector<int>, tokens);
        QFETCH(int, repeated);
        QCOMPARE(int(whisper::repetition(tokens)), repeated);
    }

    // Samples that are not numbers count as silence instead of spreading through the features.
    void hearsNonNumbersAsSilence()
    {
        // The first half second is NaN and the second half infinity, so both kinds are covered in
        // one run.
        std::vector<float> samples(16000, std::numeric_limits<float>::quiet_NaN());
        std::fill(samples.begin() + 8000, samples.end(), std::numeric_limits<float>::infinity());
        const whisper::Trace trace = whisper::Inspection::trace(*m_model, samples);
        // Whisper raises silence to 1e-10 before the logarithm, which gives -10, and scales it as
        // (-10 + 4) / 4 = -1.5. A NaN left in the features would fail too, as it equals nothing.
        QVERIFY(std::all_of(trace.features.begin(), trace.features.end(),
                            [](float v) { return v == -1.5f; }));
        const WhisperResult result = m_model->transcribe(samples);
        QVERIFY(result.dropped);
        QVERIFY(result.text.isEmpty());
        // Real zeros of the same length have to give the same probability.
        QCOMPARE(result.noSpeechProbability,
                 m_model->transcribe(std::vector<float>(16000, 0.0f)).noSpeechProbability);
    }

    // Never more matrix threads than the cores this process may run on, and at least one.
    void keepsThreadsWithinTheCores()
    {
        // Process id 0 means the caller. The set holds the cores it is allowed to use, which may
        // be fewer than the machine has, for example in a container.
        cpu_set_t set;
        CPU_ZERO(&set);
        QCOMPARE(sched_getaffinity(0, sizeof set, &set), 0);
        const int cores = CPU_COUNT(&set);
        // The return value is the number really set, and threads() has to agree with it.
        QCOMPARE(WhisperModel::setThreads(1000), cores);
        QCOMPARE(WhisperModel::threads(), cores);
        QCOMPARE(WhisperModel::setThreads(0), 1);
        // On a single core even 2 is too many, hence the minimum.
        QCOMPARE(WhisperModel::setThreads(2), std::min(2, cores));
        QCOMPARE(WhisperModel::threads(), std::min(2, cores));
    }

    void refusesAMissingFolder()
    {
        QTemporaryDir dir;
        // filePath only joins the names and creates nothing, so the folder is missing although its
        // parent exists.
        const QString folder = dir.filePath(QStringLiteral("whisper-none"));
        const auto loaded = WhisperModel::load(folder);
        QVERIFY(!loaded.ok());
        QCOMPARE(loaded.failure().description,
                 QStringLiteral("The speech model folder %1 does not exist.").arg(folder));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The include below brings in the
// moc output, which a Q_OBJECT class defined in a .cpp file requires.
QTEST_GUILESS_MAIN(TestWhisperModel)
#include "test_whispermodel.moc"
