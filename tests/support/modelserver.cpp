/*
 * Serves scripted HTTP answers from Qt's event loop, one request per connection. accept() wires up
 * a socket, read() gathers the request and looks up its answer, and send() starts that answer at
 * once or after a delay. Longer answers stay in m_outgoing, where pour() continues them as earlier
 * bytes leave and drip() continues them by timer. A socket has an entry in m_buffers while it is
 * open and one in m_waiting until its answer begins. ServerThread runs such a server on another
 * thread and blocks its callers until their work there is done.
 */
#include "support/modelserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

namespace {

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 307:
        return "Temporary Redirect";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

QJsonObject ModelServer::Request::json() const
{
    return QJsonDocument::fromJson(body).object();
}

ModelServer::ModelServer(QObject* parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &ModelServer::accept);
}

ModelServer::~ModelServer()
{
    stop();
}

bool ModelServer::start(quint16 port)
{
    if (!m_server.listen(QHostAddress::LocalHost, port))
        return false;
    // Read back from the server because a requested port of 0 is replaced by the one the system
    // picked.
    m_port = m_server.serverPort();
    return true;
}

void ModelServer::stop()
{
    m_server.close();
    m_waiting.clear();
    m_outgoing.clear();
    // The sockets are copied out first, since clearing m_buffers loses the list of what to close.
    const QList<QTcpSocket*> sockets = m_buffers.keys();
    m_buffers.clear();
    for (QTcpSocket* socket : sockets) {
        // Without this, abort() would run the disconnected handler while the server is being torn
        // down.
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        socket->deleteLater();
    }
}

QString ModelServer::base() const
{
    return QStringLiteral("http://127.0.0.1:%1/v1").arg(m_port);
}

void ModelServer::script(const QByteArray& method, const QByteArray& path, const Answer& answer)
{
    // The key reads like a request line, such as "GET /v1/models"; scripting the same route again
    // replaces its answer.
    m_script.insert(method + ' ' + path, answer);
}

qsizetype ModelServer::count(const QByteArray& method, const QByteArray& path) const
{
    return std::count_if(m_requests.begin(), m_requests.end(), [&](const Request& request) {
        return request.method == method && request.path == path;
    });
}

ModelServer::Request ModelServer::latest(const QByteArray& method, const QByteArray& path) const
{
    for (auto it = m_requests.crbegin(); it != m_requests.crend(); ++it)
        if (it->method == method && it->path == path)
            return *it;
    return {};
}

QByteArray ModelServer::completion(const QString& content)
{
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                              {QStringLiteral("content"), content}};
    const QJsonObject choice{{QStringLiteral("index"), 0},
                             {QStringLiteral("message"), message},
                             {QStringLiteral("finish_reason"), QStringLiteral("stop")}};
    const QJsonObject body{{QStringLiteral("id"), QStringLiteral("chatcmpl-1")},
                           {QStringLiteral("object"), QStringLiteral("chat.completion")},
                           {QStringLiteral("choices"), QJsonArray{choice}}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QByteArray ModelServer::listing(const QStringList& ids)
{
    QJsonArray data;
    for (const QString& id : ids)
        data.append(QJsonObject{{QStringLiteral("id"), id},
                                {QStringLiteral("object"), QStringLiteral("model")}});
    const QJsonObject body{{QStringLiteral("object"), QStringLiteral("list")},
                           {QStringLiteral("data"), data}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

quint16 ModelServer::unused()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // The probe gives the port up as it goes out of scope, so connections to the returned number
    // find no listener of ours.
    return probe.serverPort();
}

void ModelServer::accept()
{
    // One newConnection signal may stand for several pending connections, so the queue is emptied.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        ++m_connections;
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        // This signal keeps long answers moving: bytes that leave make room, and pour() writes the
        // next piece.
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket](qint64 bytes) {
            m_sent += bytes;
            pour(socket);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // A socket still in m_waiting has had no byte of its answer, so the client gave up
            // first. Once send() has taken it off the list, a close no longer counts as dropped.
            if (m_waiting.removeAll(socket) > 0)
                ++m_dropped;
            m_buffers.remove(socket);
            m_outgoing.remove(socket);
            socket->deleteLater();
        });
    }
}

void ModelServer::read(QTcpSocket* socket)
{
    // Indexing m_buffers for a forgotten socket would add it again and raise open().
    if (!m_buffers.contains(socket))
        return;
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    // A request may arrive in several reads; until the blank line is there, the bytes stay in the
    // buffer for the next call.
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;

    Request request;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    request.method = start.value(0);
    request.path = start.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0)
            request.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                                   lines.at(i).mid(colon + 1).trimmed());
    }
    // A missing length counts as 0. The 4 covers the blank line's "\r\n\r\n": headers ending at
    // 100 with a length of 20 need 124 bytes in the buffer.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() < end + 4 + length)
        return;
    request.body = buffer.mid(end + 4, length);
    // Anything after the body is discarded, as the answer closes the connection.
    buffer.clear();
    m_requests << request;

    // Held as a copy, so a delayed answer stays as it was when the request came, even if the route
    // is scripted anew.
    const Answer answer =
        m_script.value(request.method + ' ' + request.path,
                       {404, R"({"error":{"message":"no such route in the fixture"}})", 0, {}});
    // Must come before send(), which ignores sockets that are not waiting. With a negative delay
    // neither branch below runs, and the socket waits here until it closes.
    m_waiting << socket;
    if (answer.delay == 0)
        send(socket, answer);
    else if (answer.delay > 0)
        QTimer::singleShot(answer.delay, socket, [this, socket, answer] { send(socket, answer); });
}

void ModelServer::send(QTcpSocket* socket, const Answer& answer)
{
    // A delayed call may come after stop() has emptied the list; then there is nothing to answer.
    if (m_waiting.removeAll(socket) == 0)
        return;
    QByteArray response =
        "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reason(answer.status) + "\r\n";
    response += "Content-Type: application/json\r\n";
    // Chunked framing takes the place of a length. Otherwise filler counts as body: 10 bytes and
    // 90 of filler declare 100.
    if (answer.chunk > 0)
        response += "Transfer-Encoding: chunked\r\n";
    else if (answer.declared)
        response +=
            "Content-Length: " + QByteArray::number(answer.body.size() + answer.filler) + "\r\n";
    response += answer.headers;
    response += "Connection: close\r\n\r\n";
    if (answer.chunk > 0) {
        // The headers go out unframed before pour() starts on the chunks. `endless` is passed on
        // here alone, so it has no effect without a chunk size.
        socket->write(response);
        m_outgoing.insert(socket, {answer.body, answer.filler, 0, answer.chunk, answer.endless});
        pour(socket);
        return;
    }
    if (answer.filler == 0 && answer.trickle <= 0) {
        socket->write(response + answer.body);
        // Closing waits for the bytes already written, so the answer is not cut short.
        socket->disconnectFromHost();
        return;
    }
    if (answer.trickle > 0) {
        socket->write(response);
        m_outgoing.insert(socket, {answer.body, answer.filler, answer.trickle});
        drip(socket);
        return;
    }
    m_outgoing.insert(socket, {response + answer.body, answer.filler, 0});
    pour(socket);
}

void ModelServer::pour(QTcpSocket* socket)
{
    // A little ahead of the socket, so a large answer never sits in this process whole.
    constexpr qint64 piece = 64 * 1024;
    const auto found = m_outgoing.find(socket);
    // Trickled answers are left to drip(); otherwise the signal for their first bytes would send
    // the rest at once.
    if (found == m_outgoing.end() || found->trickle > 0 || socket->bytesToWrite() >= piece)
        return;
    if (found->chunk > 0) {
        // Pieces of the body, then of blank filler, each framed as one chunk.
        QByteArray framed;
        // Chunks are gathered until the batch reaches 64 KiB, which it may pass by part of a
        // chunk. A 5-byte body with chunk 4 gives chunks of 4 and 1, and the filler then starts a
        // chunk of its own.
        while (framed.size() < piece &&
               (!found->bytes.isEmpty() || found->filler > 0 || found->endless)) {
            QByteArray data = found->bytes.left(found->chunk);
            found->bytes.remove(0, data.size());
            if (data.isEmpty()) {
                const qint64 size =
                    found->endless ? found->chunk : std::min(found->chunk, found->filler);
                found->filler -= found->endless ? 0 : size;
                data = QByteArray(size, ' ');
            }
            // Chunk sizes are hexadecimal: 1000 bytes are announced as "3e8".
            framed += QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
        }
        if (!framed.isEmpty()) {
            socket->write(framed);
            return;
        }
        // With the entry gone, the signal for the closing zero-length chunk finds nothing more to
        // pour.
        m_outgoing.erase(found);
        socket->write("0\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    if (!found->bytes.isEmpty()) {
        socket->write(found->bytes);
        found->bytes.clear();
        return;
    }
    // A filler of 150000 goes out as 65536, 65536 and 18928 bytes, one piece per call.
    if (found->filler > 0) {
        const qint64 size = std::min(piece, found->filler);
        found->filler -= size;
        socket->write(QByteArray(size, ' '));
        return;
    }
    m_outgoing.erase(found);
    socket->disconnectFromHost();
}

void ModelServer::drip(QTcpSocket* socket)
{
    const auto found = m_outgoing.find(socket);
    if (found == m_outgoing.end())
        return;
    // Reached one interval after the last byte, so the close is delayed like the bytes were.
    if (found->bytes.isEmpty() && found->filler == 0) {
        m_outgoing.erase(found);
        socket->disconnectFromHost();
        return;
    }
    if (!found->bytes.isEmpty()) {
        socket->write(found->bytes.left(1));
        found->bytes.remove(0, 1);
    } else {
        --found->filler;
        socket->write(" ");
    }
    // The socket is the timer's context, so a pending step is dropped when the socket is deleted.
    QTimer::singleShot(found->trickle, socket, [this, socket] { drip(socket); });
}

ServerThread::ServerThread()
{
    // Made on its thread, so that its server and sockets live there too.
    m_anchor.moveToThread(&m_thread);
    m_thread.start();
    // Runs on the new thread, where m_anchor now lives. Blocking ensures that m_server is set
    // before call() can use it.
    QMetaObject::invokeMethod(
        &m_anchor, [this] { m_server = new ModelServer; }, Qt::BlockingQueuedConnection);
}

ServerThread::~ServerThread()
{
    // The deletion needs the thread's event loop, so it comes before quit(); wait() then lets the
    // thread end before its QThread is destroyed.
    QMetaObject::invokeMethod(
        &m_anchor, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}
