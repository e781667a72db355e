/*
 * Runs the outside programs a listening test needs: players that stand in for applications, and a
 * private PipeWire for them to play on. repeatedSpeech() makes a file, Server::start() brings up
 * the services and learns their runtime directory, and environment() hands that address to a
 * Player. Both classes own a QProcess and end it in their destructors through the same helper,
 * first politely and then by force.
 */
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
    // Makes a repeated stop harmless, such as an explicit one followed by the destructor's.
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(grace)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

QString repeatedSpeech(const QString& text, const QString& path, double lead)
{
    QString error;
    const QVector<qint16> spoken = voice::speak(text, QStringLiteral("rms"), &error);
    if (spoken.isEmpty())
        return error;
    QVector<qint16> all = voice::silence(lead);
    // The 24 pauses alone last 60 s; a sentence of 2.5 s brings the repeats to 120 s.
    for (int repeat = 0; repeat < 24; ++repeat)
        all += spoken + voice::silence(2.5);
    return voice::writeWave(path, all) ? QString()
                                       : QStringLiteral("%1 cannot be written").arg(path);
}

Player::Player(QString file, QString properties, QProcessEnvironment environment, Layer layer)
    : m_file(std::move(file)), m_properties(std::move(properties)),
      m_environment(std::move(environment)), m_layer(layer)
{
    // The player's complaints reach the test's own error output, while its standard output is
    // discarded.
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
    // The two programs take properties differently. paplay gets one option per property, split at
    // spaces, so "a=1 b=2" becomes two options and a value cannot contain a space. pw-play gets
    // the whole text inside one pair of braces, where quoted values may.
    const bool pulse = m_layer == Layer::pulse;
    const QString program = pulse ? QStringLiteral("paplay") : QStringLiteral("pw-play");
    QStringList arguments;
    if (pulse) {
        for (const QString& property : m_properties.split(u' ', Qt::SkipEmptyParts))
            arguments << QStringLiteral("--property=%1").arg(property);
    } else if (!m_properties.isEmpty()) {
        arguments << QStringLiteral("-P") << QStringLiteral("{ %1 }").arg(m_properties);
    }
    arguments << m_file;
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("%1 cannot run: %2").arg(program, m_process.errorString());
        return false;
    }
    // Kept as a copy because QProcess reports 0 once the process has ended, while pid() should
    // still name it.
    m_pid = qint32(m_process.processId());
    return true;
}

void Player::stop()
{
    endProcess(m_process, 5000);
}

bool Player::running() const
{
    // A process that is still starting does not count as running.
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
    // The inner shell receives `ready` as $1 and writes the runtime directory and the daemon's
    // process id. It writes to a ".part" file and renames it, so the loop below cannot find a
    // half-written one. The shell then becomes a long sleep, which keeps the script's command
    // alive until stop().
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
    // The fields are split at a space, so a directory containing one is refused, and so is a line
    // whose process id came out empty.
    if (fields.size() != 2) {
        m_error = QStringLiteral("the private PipeWire's address is malformed");
        return false;
    }
    m_runtime = fields[0];
    // Text that is not a number gives 0, which killDaemon() passes over.
    m_daemon = fields[1].toLongLong();
    return true;
}

void Server::stop()
{
    // The grace is longer than a player's because the script has its services to end first.
    endProcess(m_process, 30000);
}

void Server::killDaemon()
{
    // The check matters: kill() with 0 would signal the test's own process group.
    if (m_daemon > 0)
        ::kill(pid_t(m_daemon), SIGKILL);
}

QProcessEnvironment Server::environment() const
{
    // Starts from the test's environment and redirects both native and PulseAudio clients.
    // PIPEWIRE_REMOTE is removed because it could still name another server. Call this after
    // start(), as m_runtime is empty until then.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
    environment.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), m_runtime);
    environment.insert(QStringLiteral("PULSE_SERVER"),
                       QStringLiteral("unix:%1/pulse/native").arg(m_runtime));
    environment.remove(QStringLiteral("PIPEWIRE_REMOTE"));
    return environment;
}

} // namespace simulated
