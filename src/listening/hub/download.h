#pragma once

#include "base/cancellation.h"
#include "base/outcome.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace hub {

// Where models are fetched from: HF_ENDPOINT, else https://huggingface.co. Only https is
// accepted, or http to this computer (a mirror or a test server on loopback), and no user name
// or password in the address: the file list and its checksums come over this connection, so it
// must not be one that others can change on the way.
Outcome<QUrl> endpoint(const QProcessEnvironment& environment);
// Whether a redirect from the hub may be followed: to https anywhere (the hub hands large files
// to its content delivery network, and every file is checked by its hash afterwards), or to
// the endpoint's own scheme, host and port.
bool redirectAllowed(const QUrl& endpoint, const QUrl& target);

// One file of a model as the hub lists it.
struct RemoteFile {
    QString name;
    qint64 size = 0;
    // The SHA-256 of a file kept in large-file storage, else the git blob id (SHA-1 over
    // "blob <size>\0" and the bytes), which is all the hub publishes for small files. Both are
    // lower-case hexadecimal; the blob in the cache is named by it, as the hub's client does.
    QString hash;
    bool large = false;
};

// A model's revision and the files of modelFiles() in it.
struct Listing {
    QString revision;
    QList<RemoteFile> files;

    qint64 size() const;
};

// How far a download has come.
// A time left as the progress line shows it: "9 s", "2 min 05 s".
QString duration(double seconds);

struct Progress {
    QString file;
    qint64 fileDone = 0;
    qint64 fileSize = 0;
    // Over every file of the model, those already in the cache included.
    qint64 done = 0;
    qint64 total = 0;
    // Bytes per second fetched so far in this run, and the seconds left at that rate; zero and
    // negative while not known.
    double rate = 0;
    double left = -1;
};

// Fetches a model from the hub into the cache layout that cache.h reads, as the hub's own client
// writes it: each file into blobs/<hash> (first as <hash>.incomplete, which a later run resumes
// with a Range request), checked against the hash the hub lists and only then renamed, and
// linked from snapshots/<revision>/; refs/main last. The requests carry nothing of the user's:
// no token, no cookies, only the model's name and the file names. Runs on the thread's event
// loop; the hash of a finished file is computed on a thread of its own.
class Downloader : public QObject {
    Q_OBJECT
public:
    struct Settings {
        QString name;
        // The cache's folder (cacheRoot()).
        QString root;
        QUrl endpoint;
        // How long a request may go without a byte arriving.
        std::chrono::milliseconds stall{60000};
    };

    explicit Downloader(QObject* parent = nullptr);
    ~Downloader() override;

    // The revision that "main" names and the model's files there.
    QCoro::Task<Outcome<Listing>> list(QString name, QUrl endpoint,
                                       std::shared_ptr<Cancellation> cancellation);
    // Fetches whatever the cache still lacks of the model and returns its snapshot folder. It
    // checks the free space first. A failure names the file and, for an HTTP error, the status;
    // a cut or cancelled transfer keeps what arrived for the next run.
    QCoro::Task<Outcome<QString>> download(Settings settings,
                                           std::shared_ptr<Cancellation> cancellation);

    // Bytes of the listing that the repository folder does not hold yet, parts kept from an
    // earlier run counted as held.
    static qint64 missingBytes(const Listing& listing, const QString& repository);

signals:
    void progressed(const hub::Progress& progress);
    // What is about to happen, in a line fit to show.
    void said(const QString& line);

private:
    struct Context;
    QCoro::Task<Outcome<bool>> fetch(Context& context, const RemoteFile& file);

    QNetworkAccessManager* m_network;
    // The latest progress, and whether it still has to be shown.
    Progress m_latest;
    bool m_pending = false;
};

// "151.1 MB", "34.6 kB", "980 bytes".
QString bytes(qint64 count);

} // namespace hub
