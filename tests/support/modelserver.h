#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QThread>
#include <type_traits>

class QTcpSocket;

// A chat completions server on 127.0.0.1 for tests: it speaks just enough HTTP/1.1, records
// every request and serves scripted answers, held back for a while or for good when asked.
class ModelServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        // Header names in lower case.
        QHash<QByteArray, QByteArray> headers;
        QByteArray body;

        QJsonObject json() const;
    };

    struct Answer {
        int status = 200;
        QByteArray body;
        // Milliseconds before the answer goes out; negative holds it back until the client
        // gives up.
        int delay = 0;
        // Further header lines, each ending in "\r\n".
        QByteArray headers;
        // Bytes of blank filler after the body, written only as fast as the client takes them.
        qint64 filler = 0;
        // Whether Content-Length is sent; without it the answer ends when the connection closes.
        bool declared = true;
        // Milliseconds between bytes of the body when positive: an answer that trickles in.
        int trickle = 0;
        // Bytes of each piece when positive: body and filler go out with chunked transfer
        // encoding, as streaming servers send, instead of a length.
        qint64 chunk = 0;
        // The filler never ends: an answer that goes on for as long as the client reads.
        bool endless = false;
    };

    explicit ModelServer(QObject* parent = nullptr);
    ~ModelServer() override;

    // Listens on 127.0.0.1, at a port the system picks unless one is given.
    bool start(quint16 port = 0);
    // Stops listening and drops every open connection, like a server that went away.
    void stop();

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>/v1"
    QString base() const;

    // The answer to every later request with this method and path. Unscripted requests get 404.
    void script(const QByteArray& method, const QByteArray& path, const Answer& answer);

    const QList<Request>& requests() const { return m_requests; }
    qsizetype count(const QByteArray& method, const QByteArray& path) const;
    // The latest request with this method and path; empty when there was none. Other routes
    // (a listing that follows, say) may have come in after it.
    Request latest(const QByteArray& method, const QByteArray& path) const;
    // Connections accepted so far.
    int connections() const { return m_connections; }
    // Connections the client closed while their answer was still held back.
    int dropped() const { return m_dropped; }
    // Connections still open, from either side.
    qsizetype open() const { return m_buffers.size(); }
    // Bytes of answers (status line to filler) that went out to clients so far.
    qint64 sent() const { return m_sent; }

    // A chat completion body whose first choice carries this content.
    static QByteArray completion(const QString& content);
    // A models listing with these ids.
    static QByteArray listing(const QStringList& ids);
    // A loopback port where nothing listens.
    static quint16 unused();

private:
    void accept();
    void read(QTcpSocket* socket);
    void send(QTcpSocket* socket, const Answer& answer);
    // Writes more of the socket's answer once the earlier bytes have left.
    void pour(QTcpSocket* socket);
    void drip(QTcpSocket* socket);

    QTcpServer m_server;
    quint16 m_port = 0;
    QHash<QByteArray, Answer> m_script;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<QTcpSocket*> m_waiting;
    QList<Request> m_requests;
    // What is still to be written of each answer that goes out piece by piece.
    struct Outgoing {
        QByteArray bytes;
        qint64 filler = 0;
        int trickle = 0;
        qint64 chunk = 0;
        bool endless = false;
    };
    QHash<QTcpSocket*, Outgoing> m_outgoing;
    int m_connections = 0;
    int m_dropped = 0;
    qint64 m_sent = 0;
};

// A ModelServer on a thread of its own, writing as fast as the client takes its answers, as a
// server in another process does; one on the test's own thread only writes when the client's
// thread is idle. Every call runs on the server's thread and waits for it.
class ServerThread {
public:
    ServerThread();
    ~ServerThread();
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    template <typename F> auto call(F function)
    {
        using Result = decltype(function(*m_server));
        if constexpr (std::is_void_v<Result>) {
            QMetaObject::invokeMethod(
                m_server, [this, &function] { function(*m_server); }, Qt::BlockingQueuedConnection);
        } else {
            Result result{};
            QMetaObject::invokeMethod(
                m_server, [this, &function, &result] { result = function(*m_server); },
                Qt::BlockingQueuedConnection);
            return result;
        }
    }

private:
    QThread m_thread;
    QObject m_anchor;
    ModelServer* m_server = nullptr;
};
