/*
 * Answers HTTP GET requests on a loopback port from files held in memory, with faults that a test
 * arms per file. A connection gets a buffer in m_buffers when it is accepted; read() cuts complete
 * heads out of that buffer, records each as a Request and passes it to answer(), which picks a
 * reply by path and leaves file bodies to serve(). A socket's presence in m_buffers marks it as
 * still being read, so code that drops a connection removes the entry first. The work runs in
 * slots on the event loop, which has to turn for requests to be answered.
 */
#include "support/hubserver.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>

namespace {

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    default:
        return "Status";
    }
}

} // namespace

HubServer::HubServer(QString name, QString revision, QObject* parent)
    : QObject(parent), m_name(std::move(name)), m_revision(std::move(revision))
{
    connect(&m_server, &QTcpServer::newConnection, this, &HubServer::accept);
}

// Sockets are disconnected from this object before abort(), because abort() emits disconnected and
// the handler from accept() would change m_buffers during teardown. keys() returns a copy, so the
// loop does not walk the hash itself.
HubServer::~HubServer()
{
    m_server.close();
    for (QTcpSocket* socket : m_buffers.keys()) {
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        socket->deleteLater();
    }
}

bool HubServer::start()
{
    // Port 0 lets the system choose a free port, so endpoint() is meaningful only after this has
    // succeeded.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString HubServer::endpoint() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

void HubServer::add(const QString& file, const QByteArray& content, bool large)
{
    if (!m_files.contains(file))
        m_order << file;
    // Adding a name again keeps its place in the listing but replaces the whole entry, which also
    // clears a listed hash, withhold or cut set earlier.
    m_files.insert(file, {content, large, large ? sha256(content) : gitBlob(content)});
}

void HubServer::listHash(const QString& file, const QString& hash)
{
    // Call add() first: operator[] creates a missing entry without putting it in m_order, and
    // tree() lists by m_order. The other per-file setters work the same way.
    m_files[file].listed = hash;
}

void HubServer::withhold(const QString& file)
{
    m_files[file].withheld = true;
}

void HubServer::cutAfter(const QString& file, qint64 bytes)
{
    m_files[file].cut = bytes;
}

void HubServer::holdAfter(const QString& file, qint64 bytes)
{
    m_files[file].cut = bytes;
    m_files[file].hold = true;
}

void HubServer::redirectTo(const QString& base)
{
    m_redirect = base;
}

QString HubServer::sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString HubServer::gitBlob(const QByteArray& bytes)
{
    // Git hashes a header together with the content: for "hello" the input is "blob 5", a zero
    // byte, then "hello".
    const QByteArray object = "blob " + QByteArray::number(bytes.size()) + '\0' + bytes;
    return QString::fromLatin1(QCryptographicHash::hash(object, QCryptographicHash::Sha1).toHex());
}

QList<HubServer::Request> HubServer::requestsFor(const QString& file) const
{
    QList<Request> found;
    for (const Request& request : m_requests)
        if (request.path.endsWith('/' + file.toUtf8()))
            found << request;
    return found;
}

void HubServer::accept()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        m_buffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void HubServer::read(QTcpSocket* socket)
{
    if (!m_buffers.contains(socket))
        return;
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    // GET requests only: the head is all there is.
    while (true) {
        // An incomplete head stays in the buffer until the next readyRead brings the rest; several
        // heads that arrive together are answered in turn.
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        buffer.remove(0, end + 4);
        Request request;
        request.path = lines.value(0).trimmed().split(' ').value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines.at(i).indexOf(':');
            if (colon > 0)
                request.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                                       lines.at(i).mid(colon + 1).trimmed());
        }
        m_requests << request;
        answer(socket, request);
        // serve() may have removed this socket's entry, which leaves `buffer` dangling, so this
        // check must come before the next pass touches it.
        if (!m_buffers.contains(socket))
            return;
    }
}

QByteArray HubServer::tree() const
{
    QJsonArray entries;
    for (const QString& name : m_order) {
        const File& file = m_files.value(name);
        QJsonObject entry{{QStringLiteral("type"), QStringLiteral("file")},
                          {QStringLiteral("path"), name},
                          {QStringLiteral("size"), double(file.content.size())},
                          {QStringLiteral("oid"),
                           file.large ? gitBlob("pointer " + name.toUtf8()) : file.listed}};
        if (file.large)
            entry.insert(QStringLiteral("lfs"),
                         QJsonObject{{QStringLiteral("oid"), file.listed},
                                     {QStringLiteral("size"), double(file.content.size())},
                                     {QStringLiteral("pointerSize"), 134}});
        entries.append(entry);
    }
    return QJsonDocument(entries).toJson(QJsonDocument::Compact);
}

void HubServer::answer(QTcpSocket* socket, const Request& request)
{
    const QByteArray api = "/api/models/" + m_name.toUtf8();
    if (request.path == api + "/revision/main") {
        const QJsonObject body{{QStringLiteral("id"), m_name}, {QStringLiteral("sha"), m_revision}};
        send(socket, 200, "Content-Type: application/json\r\n",
             QJsonDocument(body).toJson(QJsonDocument::Compact));
        return;
    }
    if (request.path == api + "/tree/" + m_revision.toUtf8()) {
        send(socket, 200, "Content-Type: application/json\r\n", tree());
        return;
    }
    const QByteArray resolve = '/' + m_name.toUtf8() + "/resolve/" + m_revision.toUtf8() + '/';
    if (request.path.startsWith(resolve)) {
        const QString file = QString::fromUtf8(request.path.mid(resolve.size()));
        // An unknown file is not redirected but falls through to serve() for its 404. A withheld
        // one is redirected first and gets its 404 under /cdn/.
        if (!m_redirect.isEmpty() && m_files.contains(file)) {
            send(socket, 302, "Location: " + m_redirect.toUtf8() + "/cdn/" + file.toUtf8() + "\r\n",
                 {});
            return;
        }
        serve(socket, request, file);
        return;
    }
    if (request.path.startsWith("/cdn/")) {
        serve(socket, request, QString::fromUtf8(request.path.mid(5)));
        return;
    }
    send(socket, 404, "X-Error-Message: Repository not found\r\n",
         R"({"error":"Repository not found"})");
}

void HubServer::serve(QTcpSocket* socket, const Request& request, const QString& name)
{
    const auto found = m_files.find(name);
    if (found == m_files.end() || found->withheld) {
        send(socket, 404, "X-Error-Message: Entry not found\r\n", R"({"error":"Entry not found"})");
        return;
    }
    const QByteArray& content = found->content;
    qint64 start = 0;
    // Only an open-ended range matches; "bytes=0-99" does not, and is answered with the whole file
    // and 200.
    static const QRegularExpression range(QStringLiteral(R"(^bytes=(\d+)-$)"));
    const QRegularExpressionMatch match =
        range.match(QString::fromLatin1(request.headers.value("range")));
    if (match.hasMatch()) {
        start = match.captured(1).toLongLong();
        if (start >= content.size()) {
            send(socket, 416,
                 "Content-Range: bytes */" + QByteArray::number(content.size()) + "\r\n", {});
            return;
        }
    }
    const QByteArray body = content.mid(start);
    QByteArray head = "Content-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\nETag: \"" +
                      found->listed.toLatin1() + "\"\r\n";
    // For 10 bytes and "bytes=4-", the body is 6 bytes and the header reads "bytes 4-9/10".
    if (match.hasMatch())
        head += "Content-Range: bytes " + QByteArray::number(start) + '-' +
                QByteArray::number(content.size() - 1) + '/' + QByteArray::number(content.size()) +
                "\r\n";
    const int status = match.hasMatch() ? 206 : 200;
    // -1 means no cut, while 0 sends the head alone. The count starts at the range's start, not at
    // the file's.
    if (found->cut >= 0) {
        // The whole length is promised, then the connection goes after part of it.
        const qint64 cut = found->cut;
        const bool hold = found->hold;
        // Cleared before writing, so the fault strikes once and a retry gets the full answer.
        found->cut = -1;
        found->hold = false;
        socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n" +
                      head + "Content-Length: " + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body.left(cut));
        if (hold)
            return;
        // Removing the entry stops the loop in read(); disconnectFromHost() still sends what is
        // queued before it closes.
        m_buffers.remove(socket);
        socket->disconnectFromHost();
        return;
    }
    send(socket, status, head, body);
}

// `headers` must end each line with "\r\n", since Content-Length follows directly. The connection
// stays open for further requests.
void HubServer::send(QTcpSocket* socket, int status, const QByteArray& headers,
                     const QByteArray& body)
{
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n" +
                  headers + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
                  body);
}
