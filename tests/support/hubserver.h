#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

// A stand-in for the Hugging Face hub on 127.0.0.1, serving one model repository: the revision
// of "main", the file list with each file's hash as the hub lists it (SHA-256 for large files,
// the git blob id for small ones), and the files themselves with Range requests. It can list a
// wrong hash, answer 404 for a file, cut an answer off mid-body or redirect elsewhere, and it
// records every request.
class HubServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray path;
        // Header names in lower case.
        QHash<QByteArray, QByteArray> headers;
    };

    HubServer(QString name, QString revision, QObject* parent = nullptr);
    ~HubServer() override;

    bool start();
    // "http://127.0.0.1:<port>", the value for HF_ENDPOINT.
    QString endpoint() const;
    const QString& name() const { return m_name; }
    const QString& revision() const { return m_revision; }

    // A file of the repository; a large one is listed as kept in large-file storage.
    void add(const QString& file, const QByteArray& content, bool large = false);
    // Lists this hash for the file instead of its own.
    void listHash(const QString& file, const QString& hash);
    // Lists the file but answers 404 when it is fetched.
    void withhold(const QString& file);
    // The next answer with the file closes the connection after this many bytes of its body.
    void cutAfter(const QString& file, qint64 bytes);
    // The next answer with the file stops after this many bytes of its body and keeps the
    // connection open, as a stalled server does.
    void holdAfter(const QString& file, qint64 bytes);
    // Answers each file request with a redirect to this base address + "/cdn/<file>"; the
    // server also serves those paths itself.
    void redirectTo(const QString& base);

    QByteArray content(const QString& file) const { return m_files.value(file).content; }
    // The hash the hub lists for these bytes.
    static QString sha256(const QByteArray& bytes);
    static QString gitBlob(const QByteArray& bytes);

    const QList<Request>& requests() const { return m_requests; }
    // The requests for one file, redirects and their targets included.
    QList<Request> requestsFor(const QString& file) const;

private:
    struct File {
        QByteArray content;
        bool large = false;
        QString listed;
        bool withheld = false;
        qint64 cut = -1;
        bool hold = false;
    };
    void accept();
    void read(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Request& request);
    void serve(QTcpSocket* socket, const Request& request, const QString& file);
    void send(QTcpSocket* socket, int status, const QByteArray& headers, const QByteArray& body);
    QByteArray tree() const;

    QString m_name;
    QString m_revision;
    QTcpServer m_server;
    QHash<QString, File> m_files;
    QStringList m_order;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<Request> m_requests;
    QString m_redirect;
};
