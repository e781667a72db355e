#include "support/simulated.h"

#include "support/voice.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <numbers>
#include <sys/types.h>

namespace simulated {

namespace {

// Asks `process` to end, and kills it when it has not within `grace` milliseconds.
void endProcess(QProcess& process, int grace)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(grace)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

QVector<qint16> tone(double frequency, double seconds, int rate, double amplitude)
{
    QVector<qint16> samples(qsizetype(seconds * rate));
    for (qsizetype index = 0; index < samples.size(); ++index) {
        const double phase = 2 * std::numbers::pi * frequency * double(index) / rate;
        samples[index] = qint16(std::lround(amplitude * 32767 * std::sin(phase)));
    }
    return samples;
}

QVector<qint16> silence(double seconds, int rate)
{
    return QVector<qint16>(qsizetype(seconds * rate), 0);
}

bool writeWave(const QString& path, const QVector<qint16>& samples, int rate)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 bytes = quint32(samples.size()) * 2;
    out.writeRawData("RIFF", 4);
    out << quint32(36 + bytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2)
        << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << bytes;
    for (qint16 sample : samples)
        out << sample;
    return out.status() == QDataStream::Ok && file.flush();
}

QVector<qint16> readWave(const QString& path, int* rate)
{
    // One WAV reader for all test audio; it hands back 16 kHz mono whatever the file holds.
    if (rate)
        *rate = voice::rate;
    return voice::readWave(path);
}

QString speak(const QString& text, const QString& path)
{
    QProcess flite;
    // The rms voice speaks at 16 kHz, which PocketSphinx's model was trained for.
    flite.start(QStringLiteral("flite"), {QStringLiteral("-voice"), QStringLiteral("rms"),
                                          QStringLiteral("-t"), text, QStringLiteral("-o"), path});
    if (!flite.waitForStarted(10000))
        return QStringLiteral("flite cannot run: %1").arg(flite.errorString());
    if (!flite.waitForFinished(60000) || flite.exitCode() != 0)
        return QStringLiteral("flite failed: %1")
            .arg(QString::fromLocal8Bit(flite.readAllStandardError()));
    return {};
}

QString repeatedSpeech(const QString& text, const QString& path, double lead)
{
    const QString sentence = path + QStringLiteral(".sentence.wav");
    if (const QString error = speak(text, sentence); !error.isEmpty())
        return error;
    int rate = 0;
    const QVector<qint16> spoken = readWave(sentence, &rate);
    if (spoken.isEmpty())
        return QStringLiteral("flite's speech in %1 cannot be read").arg(sentence);
    QVector<qint16> all = silence(lead, rate);
    for (int repeat = 0; repeat < 24; ++repeat)
        all += spoken + silence(2.5, rate);
    return writeWave(path, all, rate) ? QString() : QStringLiteral("%1 cannot be written").arg(path);
}

double share(const QVector<qint16>& samples, double frequency, int rate)
{
    if (samples.isEmpty())
        return 0;
    // Goertzel over 0.1 s blocks, summed by power: an underrun on a busy machine shifts the
    // tone's phase, and one window over the whole signal would let the parts cancel.
    const qsizetype block = std::max(1, rate / 10);
    const qsizetype whole = samples.size() >= block ? samples.size() / block * block
                                                    : samples.size();
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
    double power = 0, total = 0;
    for (qsizetype start = 0; start < whole; start += block) {
        const qsizetype end = std::min(whole, start + block);
        double previous = 0, before = 0;
        for (qsizetype index = start; index < end; ++index) {
            const double value = samples[index] / 32768.0;
            total += value * value;
            const double current = value + coefficient * previous - before;
            before = previous;
            previous = current;
        }
        power += 2 *
                 (previous * previous + before * before - coefficient * previous * before) /
                 double(end - start);
    }
    if (total <= 0)
        return 0;
    return power / total;
}

double loudness(const QVector<qint16>& samples)
{
    if (samples.isEmpty())
        return 0;
    double total = 0;
    for (qint16 sample : samples)
        total += double(sample) * sample;
    return std::sqrt(total / double(samples.size()));
}

Player::Player(QString file, QString properties, QProcessEnvironment environment)
    : m_file(std::move(file)), m_properties(std::move(properties)),
      m_environment(std::move(environment))
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
}

Player::~Player()
{
    stop();
}

bool Player::start()
{
    m_process.setProcessEnvironment(m_environment);
    QStringList arguments;
    if (!m_properties.isEmpty())
        arguments << QStringLiteral("-P") << QStringLiteral("{ %1 }").arg(m_properties);
    arguments << m_file;
    m_process.start(QStringLiteral("pw-play"), arguments);
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("pw-play cannot run: %1").arg(m_process.errorString());
        return false;
    }
    m_pid = qint32(m_process.processId());
    return true;
}

void Player::stop()
{
    endProcess(m_process, 5000);
}

bool Player::running() const
{
    return m_process.state() == QProcess::Running;
}

Server::Server()
{
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
}

Server::~Server()
{
    stop();
}

bool Server::start()
{
    if (!m_directory.isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return false;
    }
    const QString ready = m_directory.filePath(QStringLiteral("ready"));
    m_process.start(QStringLiteral(MURMURLINE_SOURCE_DIR "/scripts/pipewire-env.sh"),
                    {QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("printf '%s %s\\n' \"$XDG_RUNTIME_DIR\" "
                                    "\"$MURMURLINE_PIPEWIRE_PID\" > \"$1.part\" && "
                                    "mv \"$1.part\" \"$1\" && exec sleep 100000"),
                     QStringLiteral("sh"), ready});
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("pipewire-env.sh cannot run: %1").arg(m_process.errorString());
        return false;
    }
    // Starting four daemons takes seconds on a busy machine; the deadline only bounds a hang,
    // and a script that gives up ends the wait at once.
    QDeadlineTimer deadline(180000);
    while (!QFile::exists(ready)) {
        if (m_process.state() != QProcess::Running || deadline.hasExpired()) {
            m_error = QStringLiteral("the private PipeWire did not start");
            stop();
            return false;
        }
        QThread::msleep(50);
    }
    QFile file(ready);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read the private PipeWire's address");
        return false;
    }
    const QStringList fields = QString::fromUtf8(file.readAll()).trimmed().split(u' ');
    if (fields.size() != 2) {
        m_error = QStringLiteral("the private PipeWire's address is malformed");
        return false;
    }
    m_runtime = fields[0];
    m_daemon = fields[1].toLongLong();
    return true;
}

void Server::stop()
{
    endProcess(m_process, 30000);
}

void Server::killDaemon()
{
    if (m_daemon > 0)
        ::kill(pid_t(m_daemon), SIGKILL);
}

QProcessEnvironment Server::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
    environment.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), m_runtime);
    environment.insert(QStringLiteral("PULSE_SERVER"),
                       QStringLiteral("unix:%1/pulse/native").arg(m_runtime));
    environment.remove(QStringLiteral("PIPEWIRE_REMOTE"));
    return environment;
}

} // namespace simulated
