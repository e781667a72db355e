/*
 * Makes, converts and measures the audio the tests use. Speech comes from external programs that
 * leave a WAV file in a temporary folder; readWave parses it and convert brings it to 16 kHz mono,
 * so the callers of speak and festival get samples in one format. The generators compute their
 * samples directly, and the seeded ones repeat exactly. Failures of the programs or files come
 * back as an empty vector or false, so callers have to check before they use the result.
 */
#include "support/voice.h"

#include <QDataStream>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace voice {

QVector<qint16> speak(const QString& text, const QString& voiceName, QString* error)
{
    // Stores the reason if the caller wants one and yields the empty result, so each failure below
    // is a single return.
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return QVector<qint16>();
    };
    QTemporaryDir folder;
    if (!folder.isValid())
        return fail(QStringLiteral("no temporary folder for flite's speech"));
    const QString path = folder.filePath(QStringLiteral("speech.wav"));
    QProcess flite;
    flite.start(QStringLiteral("flite"), {QStringLiteral("-voice"), voiceName, QStringLiteral("-t"),
                                          text, QStringLiteral("-o"), path});
    // Waiting for the start separately lets a missing program be reported differently from one
    // that ran and failed.
    if (!flite.waitForStarted(10000))
        return fail(QStringLiteral("flite cannot run: %1").arg(flite.errorString()));
    if (!flite.waitForFinished(60000) || flite.exitStatus() != QProcess::NormalExit ||
        flite.exitCode() != 0)
        return fail(QStringLiteral("flite failed: %1")
                        .arg(QString::fromLocal8Bit(flite.readAllStandardError())));
    // The samples must be read before the function returns, because the temporary folder is
    // deleted with its object.
    QVector<qint16> samples = readWave(path);
    if (samples.isEmpty())
        return fail(QStringLiteral("flite made an unexpected WAV file"));
    return samples;
}

QVector<qint16> festival(const QString& text, const QString& voiceCall)
{
    QTemporaryDir folder;
    const QString input = folder.filePath(QStringLiteral("text.txt"));
    const QString output = folder.filePath(QStringLiteral("speech.wav"));
    QFile file(input);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(text.toUtf8() + '\n');
    // Closing writes out the buffered text, so text2wave finds the whole of it when it starts.
    file.close();
    QProcess process;
    process.start(QStringLiteral("text2wave"),
                  {QStringLiteral("-eval"), voiceCall, QStringLiteral("-o"), output, input});
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {};
    return readWave(output);
}

QVector<qint16> readWave(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return {};

    int channels = 0;
    int sampleRate = 0;
    int bits = 0;
    QByteArray data;
    qsizetype at = 12;
    // Walks the chunks by their 8-byte headers (id, then length) and passes over unknown ones, so
    // extra metadata before the samples does no harm.
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const auto size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        const qsizetype body = at + 8;
        // A chunk that claims more bytes than the file holds ends the walk. If that is the data
        // chunk, data stays empty and the result is empty too.
        if (body + qsizetype(size) > bytes.size())
            break;
        // The size check covers the reads below, the last of which ends at byte 16 of the chunk.
        if (id == "fmt " && size >= 16) {
            const char* format = bytes.constData() + body;
            if (qFromLittleEndian<quint16>(format) != 1) // PCM only
                return {};
            channels = qFromLittleEndian<quint16>(format + 2);
            sampleRate = int(qFromLittleEndian<quint32>(format + 4));
            bits = qFromLittleEndian<quint16>(format + 14);
        } else if (id == "data") {
            data = bytes.mid(body, size);
        }
        // Chunks are padded to an even length: a 5-byte chunk whose body starts at 20 is followed
        // by a header at 26, not 25.
        at = body + size + (size & 1);
    }
    // Checked only after the walk, so the format and data chunks may come in either order.
    if (channels < 1 || sampleRate < 1 || bits != 16 || data.isEmpty())
        return {};

    QVector<qint16> interleaved(data.size() / 2);
    for (qsizetype i = 0; i < interleaved.size(); ++i)
        interleaved[i] = qFromLittleEndian<qint16>(data.constData() + 2 * i);
    return convert(interleaved, channels, sampleRate);
}

// Averages the channels of each frame first, then interpolates between neighbouring frames if the
// rate differs. The channel count and rate must be positive, since both are divisors; samples of
// an incomplete last frame are dropped.
QVector<qint16> convert(const QVector<qint16>& interleaved, int channels, int sampleRate)
{
    const qsizetype frames = interleaved.size() / channels;
    QVector<double> mono(frames);
    for (qsizetype frame = 0; frame < frames; ++frame) {
        double sum = 0;
        for (int channel = 0; channel < channels; ++channel)
            sum += interleaved[frame * channels + channel];
        mono[frame] = sum / channels;
    }
    if (sampleRate == rate) {
        QVector<qint16> out(frames);
        for (qsizetype i = 0; i < frames; ++i)
            out[i] = qint16(std::lround(mono[i]));
        return out;
    }
    const auto length = qsizetype(double(frames) * rate / sampleRate);
    QVector<qint16> out(length);
    for (qsizetype i = 0; i < length; ++i) {
        // Position of output sample i in the input. From 24 kHz, sample 1 lies at 1.5 and is the
        // mean of frames 1 and 2.
        const double position = double(i) * sampleRate / rate;
        const auto left = qsizetype(position);
        // When the rate goes up, the last positions lie past the final frame: 4 frames at 8 kHz
        // give 8 samples, and number 7 lies at 3.5, where frame 4 does not exist and frame 3 is
        // repeated.
        const qsizetype right = std::min(left + 1, frames - 1);
        const double weight = position - double(left);
        out[i] = qint16(std::lround(mono[left] * (1 - weight) + mono[right] * weight));
    }
    return out;
}

QVector<qint16> opus(const QVector<qint16>& samples, int kilobits)
{
    QTemporaryDir folder;
    const QString raw = folder.filePath(QStringLiteral("in.raw"));
    const QString coded = folder.filePath(QStringLiteral("coded.ogg"));
    const QString decoded = folder.filePath(QStringLiteral("out.raw"));
    QFile input(raw);
    if (!folder.isValid() || !input.open(QIODevice::WriteOnly))
        return {};
    QByteArray bytes(samples.size() * 2, Qt::Uninitialized);
    // Written byte by byte as little-endian, to match the s16le format named to ffmpeg whatever
    // the machine's own order.
    for (qsizetype i = 0; i < samples.size(); ++i)
        qToLittleEndian<qint16>(samples[i], bytes.data() + 2 * i);
    input.write(bytes);
    input.close();
    const QStringList pcm{QStringLiteral("-f"),  QStringLiteral("s16le"), QStringLiteral("-ar"),
                          QString::number(rate), QStringLiteral("-ac"),   QStringLiteral("1")};
    const auto ffmpeg = [](const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("ffmpeg"),
                      QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"),
                                  QStringLiteral("error"), QStringLiteral("-y")} +
                          arguments);
        return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    };
    // VoIP mode, as meeting applications use it for voices.
    if (!ffmpeg(pcm + QStringList{QStringLiteral("-i"), raw, QStringLiteral("-c:a"),
                                  QStringLiteral("libopus"), QStringLiteral("-b:a"),
                                  QStringLiteral("%1k").arg(kilobits),
                                  QStringLiteral("-application"), QStringLiteral("voip"), coded}))
        return {};
    // Here the pcm options follow the input, so they describe the output: ffmpeg converts the
    // decoded audio back to 16 kHz mono raw samples.
    if (!ffmpeg(QStringList{QStringLiteral("-i"), coded} + pcm + QStringList{decoded}))
        return {};
    QFile output(decoded);
    if (!output.open(QIODevice::ReadOnly))
        return {};
    const QByteArray back = output.readAll();
    // The length is fixed to the input's. If the decoder returns fewer samples the end stays zero,
    // and surplus ones are dropped.
    QVector<qint16> out(samples.size(), 0);
    for (qsizetype i = 0; i < out.size() && 2 * i + 1 < back.size(); ++i)
        out[i] = qFromLittleEndian<qint16>(back.constData() + 2 * i);
    return out;
}

bool writeWave(const QString& path, const QVector<qint16>& samples, int sampleRate)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 bytes = quint32(samples.size()) * 2;
    out.writeRawData("RIFF", 4);
    // The RIFF length leaves out its own first 8 bytes: 36 bytes of remaining header plus the
    // samples. One second at 16 kHz is 32000 bytes, which gives 32036.
    out << quint32(36 + bytes);
    out.writeRawData("WAVEfmt ", 8);
    // In order: format chunk length, PCM, one channel, sample rate, bytes per second, bytes per
    // frame, bits per sample.
    out << quint32(16) << quint16(1) << quint16(1) << quint32(sampleRate) << quint32(sampleRate * 2)
        << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << bytes;
    for (qint16 sample : samples)
        out << sample;
    // QFile buffers its writes, so the flush is needed for a late write error to show in the
    // result.
    return out.status() == QDataStream::Ok && file.flush();
}

QVector<qint16> silence(double seconds, int sampleRate)
{
    return QVector<qint16>(qsizetype(seconds * sampleRate), 0);
}

QVector<qint16> tone(double frequency, double seconds, int sampleRate, double amplitude)
{
    QVector<qint16> samples(qsizetype(seconds * sampleRate));
    for (qsizetype index = 0; index < samples.size(); ++index) {
        const double phase = 2 * std::numbers::pi * frequency * double(index) / sampleRate;
        // The amplitude is a fraction of full scale, at most 1 to fit 16 bits; the default 0.3
        // peaks near 9830. The noise and hum generators take theirs in sample units instead.
        samples[index] = qint16(std::lround(amplitude * 32767 * std::sin(phase)));
    }
    return samples;
}

QVector<qint16> noise(double seconds, int amplitude, quint32 seed)
{
    QRandomGenerator random(seed);
    QVector<qint16> out(qsizetype(seconds * rate));
    for (qint16& sample : out)
        sample = qint16(random.bounded(-amplitude, amplitude + 1));
    return out;
}

QVector<qint16> pink(double seconds, int amplitude, quint32 seed)
{
    // Paul Kellet's three-pole filter on white noise.
    QRandomGenerator random(seed);
    QVector<qint16> out(qsizetype(seconds * rate));
    // The filter's memory, carried from sample to sample; resetting it inside the loop would leave
    // white noise.
    double b0 = 0, b1 = 0, b2 = 0;
    for (qint16& sample : out) {
        const double white = random.generateDouble() * 2 - 1;
        b0 = 0.99765 * b0 + white * 0.0990460;
        b1 = 0.96300 * b1 + white * 0.2965164;
        b2 = 0.57000 * b2 + white * 1.0526913;
        const double value = (b0 + b1 + b2 + white * 0.1848) * 0.25 * amplitude;
        // The filtered sum has no strict bound at the amplitude, so it is clamped before the
        // narrowing cast.
        sample = qint16(std::clamp(value, -32767.0, 32767.0));
    }
    return out;
}

QVector<qint16> hum(double seconds, int amplitude, double frequency)
{
    QVector<qint16> out(qsizetype(seconds * rate));
    for (qsizetype i = 0; i < out.size(); ++i) {
        const double t = double(i) / rate;
        double value = 0;
        // Odd harmonics up to the seventh, each weaker by its number: 50 Hz brings 150, 250 and
        // 350 Hz at 1/3, 1/5 and 1/7.
        for (int harmonic = 1; harmonic <= 7; harmonic += 2)
            value += std::sin(2 * std::numbers::pi * frequency * harmonic * t) / harmonic;
        out[i] = qint16(value * amplitude * 0.7);
    }
    return out;
}

double share(const QVector<qint16>& samples, double frequency, int sampleRate)
{
    if (samples.isEmpty())
        return 0;
    // Goertzel over 0.1 s blocks, summed by power: an underrun on a busy machine shifts the
    // tone's phase, and one window over the whole signal would let the parts cancel.
    const qsizetype block = std::max(1, sampleRate / 10);
    // Only whole blocks count, so 4000 samples are measured over the first 3200. A signal shorter
    // than one block is taken as a single short block.
    const qsizetype whole =
        samples.size() >= block ? samples.size() / block * block : samples.size();
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / sampleRate);
    double power = 0, total = 0;
    for (qsizetype start = 0; start < whole; start += block) {
        const qsizetype end = std::min(whole, start + block);
        // Starting from zero in each block is what makes the blocks independent of each other's
        // phase.
        double previous = 0, before = 0;
        for (qsizetype index = start; index < end; ++index) {
            const double value = samples[index] / 32768.0;
            total += value * value;
            const double current = value + coefficient * previous - before;
            before = previous;
            previous = current;
        }
        // Scaled by 2 / N so that a pure tone's power equals its energy: amplitude 1 over 1600
        // samples gives 2 * 800 * 800 / 1600 = 800, the same as its sum of squares, hence a share
        // of 1.
        power += 2 * (previous * previous + before * before - coefficient * previous * before) /
                 double(end - start);
    }
    // Digital silence has no energy to divide by and counts as a share of 0.
    if (total <= 0)
        return 0;
    return power / total;
}

double loudness(const QVector<qint16>& samples)
{
    if (samples.isEmpty())
        return 0;
    double total = 0;
    // Summed as double, because a few full-scale squares would overflow a 32-bit integer.
    for (qint16 sample : samples)
        total += double(sample) * sample;
    return std::sqrt(total / double(samples.size()));
}

} // namespace voice
