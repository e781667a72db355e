#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <QVector>
#include <memory>

// Simulated meeting applications (pw-play or paplay processes), the files they play, and private
// PipeWire servers. The samples themselves are made by voice.h.
namespace simulated {

// Speaks `text` with flite and writes `path`: `lead` seconds of quiet, then the sentence over
// and over with 2.5 s between, for about two minutes (on a busy machine listening may begin
// late; tests stop the player once they heard what they wait for). Empty on success, else why.
QString repeatedSpeech(const QString& text, const QString& path, double lead);
// A simulated application: one pw-play process playing a file with the given stream
// properties, for example `application.name = "Zoom Workplace"`; or, through the PulseAudio
// layer, one paplay process, for which each property is one `key=value`.
class Player {
public:
    enum class Layer { native, pulse };

    Player(QString file, QString properties,
           QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(),
           Layer layer = Layer::native);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Starts the player; false with `error()` when it cannot run.
    bool start();
    // Ends the process and waits for it.
    void stop();
    bool running() const;
    qint32 pid() const { return m_pid; }
    QString error() const { return m_error; }

private:
    QString m_file;
    QString m_properties;
    QProcessEnvironment m_environment;
    Layer m_layer;
    QProcess m_process;
    qint32 m_pid = 0;
    QString m_error;
};

// A private PipeWire of its own (scripts/pipewire-env.sh around a waiting command), for tests
// that stop the daemon on purpose.
class Server {
public:
    Server();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Starts the services and waits until they answer; false with `error()` otherwise.
    bool start();
    // Ends the services and waits until everything has gone.
    void stop();
    // Kills the pipewire daemon only.
    void killDaemon();

    QString socket() const { return m_runtime + QStringLiteral("/pipewire-0"); }
    QString runtime() const { return m_runtime; }
    // The environment a simulated application needs to play on this server.
    QProcessEnvironment environment() const;
    QString error() const { return m_error; }

private:
    QTemporaryDir m_directory;
    QProcess m_process;
    QString m_runtime;
    qint64 m_daemon = 0;
    QString m_error;
};

} // namespace simulated
