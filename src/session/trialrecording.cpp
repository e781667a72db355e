/*
 * Finds the built-in recording on disk and turns it into samples, or fails with a sentence a
 * person can read. recording() gives a path, which read() takes; an empty one ends there as "it
 * cannot be read". read() loads the whole file, then walks its RIFF chunks in order until it meets
 * the sound. Nothing is cached, so both go to the disk at every call.
 */
#include "session/trialrecording.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <cstring>

#ifndef MURMURLINE_TRIAL_BUILT
#define MURMURLINE_TRIAL_BUILT ""
#endif
#ifndef MURMURLINE_TRIAL_INSTALLED
#define MURMURLINE_TRIAL_INSTALLED ""
#endif

namespace trial {

namespace {

constexpr auto fileName = "/trial.wav";
// A few seconds are expected; anything near this is not the recording.
constexpr qint64 sizeLimit = 4 * 1024 * 1024;

quint32 word32(const char* at)
{
    return qFromLittleEndian<quint32>(at);
}

quint16 word16(const char* at)
{
    return qFromLittleEndian<quint16>(at);
}

} // namespace

QString words()
{
    return QStringLiteral("He was not an ill disposed young man.");
}

QString recording()
{
    // applicationDirPath() needs the application object; without one this candidate stays empty
    // and is skipped.
    const QString beside =
        QCoreApplication::instance()
            ? QCoreApplication::applicationDirPath() + QStringLiteral("/../share/murmurline/speech")
            : QString();
    for (const QString& folder : {beside, QStringLiteral(MURMURLINE_TRIAL_INSTALLED),
                                  QStringLiteral(MURMURLINE_TRIAL_BUILT)}) {
        const QFileInfo file(folder + QLatin1String(fileName));
        // An empty folder would otherwise turn into "/trial.wav", at the root of the file system.
        if (!folder.isEmpty() && file.isFile())
            return file.canonicalFilePath();
    }
    return {};
}

Outcome<QVector<qint16>> read(const QString& path)
{
    const auto unfit = [&path](const QString& why) {
        // Both arguments go in with one call, so a "%2" within the path is not replaced by the
        // reason.
        return Failure{QStringLiteral("The recording %1 cannot be used: %2.").arg(path, why)};
    };
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return unfit(QStringLiteral("it cannot be read"));
    if (file.size() > sizeLimit)
        return unfit(QStringLiteral("it is far longer than a few seconds"));
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return unfit(QStringLiteral("it is not a WAV file"));
    bool format = false;
    qsizetype at = 12;
    // Each turn needs a whole 8-byte header. Other chunks are stepped over: one at 12 with size 5
    // has its body at 20 and the next header at 26.
    while (at + 8 <= bytes.size()) {
        const char* chunk = bytes.constData() + at;
        // Held in 64 bits, so that even the largest 32-bit size stays positive when compared with
        // the bytes left.
        const qint64 size = word32(chunk + 4);
        const qsizetype body = at + 8;
        if (size > bytes.size() - body)
            return unfit(QStringLiteral("it is cut short"));
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16)
                return unfit(QStringLiteral("its format is damaged"));
            const char* fmt = bytes.constData() + body;
            if (word16(fmt) != 1 || word16(fmt + 2) != 1 || word32(fmt + 4) != 16000 ||
                word16(fmt + 14) != 16)
                return unfit(QStringLiteral("it is not 16 kHz mono 16-bit PCM"));
            format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!format)
                return unfit(QStringLiteral("its format is not given before the sound"));
            // Two bytes make a sample and an odd last byte is dropped: size 5 gives 2 samples,
            // size 1 none.
            QVector<qint16> samples(qsizetype(size / 2));
            for (qsizetype i = 0; i < samples.size(); ++i)
                samples[i] = qFromLittleEndian<qint16>(bytes.constData() + body + 2 * i);
            if (samples.isEmpty())
                return unfit(QStringLiteral("it holds no sound"));
            return samples;
        }
        // Chunks are padded to an even size.
        at = body + qsizetype(size + (size & 1));
    }
    return unfit(QStringLiteral("it holds no sound"));
}

} // namespace trial
