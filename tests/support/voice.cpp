#include "support/voice.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>

namespace voice {

QVector<qint16> speak(const QString& text, const QString& voiceName)
{
    QTemporaryDir folder;
    if (!folder.isValid())
        return {};
    const QString path = folder.filePath(QStringLiteral("speech.wav"));
    QProcess flite;
    flite.start(QStringLiteral("flite"), {QStringLiteral("-voice"), voiceName, QStringLiteral("-t"),
                                          text, QStringLiteral("-o"), path});
    if (!flite.waitForFinished(30000) || flite.exitStatus() != QProcess::NormalExit ||
        flite.exitCode() != 0)
        return {};
    return readWave(path);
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
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const auto size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        const qsizetype body = at + 8;
        if (body + qsizetype(size) > bytes.size())
            break;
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
        at = body + size + (size & 1);
    }
    if (channels < 1 || sampleRate < 1 || bits != 16 || data.isEmpty())
        return {};

    QVector<qint16> interleaved(data.size() / 2);
    for (qsizetype i = 0; i < interleaved.size(); ++i)
        interleaved[i] = qFromLittleEndian<qint16>(data.constData() + 2 * i);
    return convert(interleaved, channels, sampleRate);
}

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
        const double position = double(i) * sampleRate / rate;
        const auto left = qsizetype(position);
        const qsizetype right = std::min(left + 1, frames - 1);
        const double weight = position - double(left);
        out[i] = qint16(std::lround(mono[left] * (1 - weight) + mono[right] * weight));
    }
    return out;
}

QVector<qint16> silence(double seconds)
{
    return QVector<qint16>(qsizetype(seconds * rate), 0);
}

QVector<qint16> noise(double seconds, int amplitude, quint32 seed)
{
    QRandomGenerator random(seed);
    QVector<qint16> out(qsizetype(seconds * rate));
    for (qint16& sample : out)
        sample = qint16(random.bounded(-amplitude, amplitude + 1));
    return out;
}

} // namespace voice
