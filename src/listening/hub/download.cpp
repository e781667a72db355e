/*
 * Downloads a model's files from the hub into a cache folder, and checks the hash of what it
 * fetched before that gets its final name. download() first obtains the listing, then makes the
 * folders, compares the free space, fetches the files one after the other and links them into a
 * snapshot; the ref naming the revision is written last. All requests go through get(), which
 * follows redirects itself and passes a body on through a pair of callbacks. One Context carries
 * settings and progress from file to file. Failures come back as values, and a partly fetched file
 * is usually kept so that a later run can resume it.
 */
#include "listening/hub/download.h"

#include "base/deletelater.h"
#include "listening/hub/cache.h"

#include <QCoroNetworkReply>
#include <QCoroThread>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <unistd.h>

#ifndef MURMURLINE_VERSION
#define MURMURLINE_VERSION "0"
#endif

namespace hub {

namespace {

const QString defaultEndpoint = QStringLiteral("https://huggingface.co");
// A model's listing is a few kilobytes; anything near this is not a listing.
constexpr qint64 listingLimit = 4 * 1024 * 1024;
// What is kept of an error answer, for its message.
constexpr qint64 errorLimit = 4 * 1024;
constexpr int redirectLimit = 10;
// What the network layer may hold of a file before it is written out.
constexpr qint64 readPiece = 1024 * 1024;

bool loopback(const QString& host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// The user's proxy settings (http_proxy, https_proxy, no_proxy) apply to the hub, which is off
// this computer, and to nothing else: the model server's manager keeps none.
class SystemProxies : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        return systemProxyForQuery(query);
    }
};

// What a body is given to: told once the answer's head is in (false refuses the answer), then
// each piece as it arrives (false ends the transfer).
struct Body {
    std::function<bool(QNetworkReply&)> begin;
    std::function<bool(const QByteArray&)> write;
};

// status stays 0 when no HTTP answer came at all, as when the connection fails. Callers test for
// that first and then report errorText instead of a status.
struct Answer {
    int status = 0;
    QString reason;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    // The start of a non-2xx answer's body, and the hub's own word on it.
    QByteArray errorBody;
    QString hubMessage;
    QByteArray link;
    // The body was refused by its handler.
    bool refused = false;
};

// The hub's message on an error, from its header or its JSON body, cut to one short line.
QString hubMessage(const QByteArray& header, const QByteArray& body)
{
    // The header wins over the body. A body that is not a JSON object, such as an HTML page or
    // JSON cut off at errorLimit, yields an empty object and so an empty message. simplified()
    // turns line breaks into spaces, which keeps the message on one line.
    QString message = QString::fromUtf8(header);
    if (message.isEmpty()) {
        const QJsonObject object = QJsonDocument::fromJson(body).object();
        message = object.value(QStringLiteral("error")).toString();
    }
    message = message.simplified();
    if (message.size() > 200)
        message = message.left(200) + u'…';
    return message;
}

// One GET, following the redirects that redirectAllowed() lets through. The reply is deleted once
// it is done.
QCoro::Task<Outcome<Answer>> get(QNetworkAccessManager* network, QUrl url, QUrl endpoint,
                                 QByteArray range, std::chrono::milliseconds stall, Body body,
                                 std::shared_ptr<Cancellation> cancellation)
{
    // hop counts the redirects followed so far. At hop 9 a further redirect meets hop + 1 >= 10
    // and fails, so one call sends at most ten requests.
    for (int hop = 0;; ++hop) {
        // The abort connection below exists only while a reply does, so a cancellation that came
        // earlier or between two hops has to be noticed here.
        if (cancellation && cancellation->cancelled())
            co_return Failure{QStringLiteral("The download was cancelled.")};
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        // Nothing of the user's goes out: no cookies kept from one answer for the next.
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setHeader(QNetworkRequest::UserAgentHeader,
                          QByteArrayLiteral("Murmurline/" MURMURLINE_VERSION));
        // The bytes as stored, so that a range and the hash refer to the same bytes.
        request.setRawHeader("Accept-Encoding", "identity");
        // Qt would send the desktop's languages; the hub gets the same word from everyone.
        request.setRawHeader("Accept-Language", "en");
        if (!range.isEmpty())
            request.setRawHeader("Range", range);
        // This limits the time without any data moving, not the length of the whole transfer, so a
        // large file on a slow line can still take hours.
        request.setTransferTimeout(static_cast<int>(stall.count()));

        QNetworkReply* raw = network->get(request);
        const Later<QNetworkReply> reply(raw);
        // The slots hold their own shares of these two, so the values stay valid for as long as
        // the reply can call them, even if the coroutine's frame is gone by then.
        const auto answer = std::make_shared<Answer>();
        const auto accepted = std::make_shared<bool>(false);
        // A reply's buffer has no limit by default, so a body that arrives faster than it is
        // written out could pile up in memory. The limit is set at once, again from the event loop
        // and again when the request has been sent.
        const auto limit = [raw] { raw->setReadBufferSize(readPiece); };
        limit();
        QMetaObject::invokeMethod(raw, limit, Qt::QueuedConnection);
        QObject::connect(raw, &QNetworkReply::requestSent, raw, limit);

        // This signal can come more than once for one reply, hence the test of accepted: a second
        // begin() could empty a file that is already being written. Redirects and errors come
        // through here as well, and only a 2xx status reaches begin().
        QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, answer, accepted, body] {
            const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status / 100 == 2 && !*accepted && !answer->refused) {
                if (!body.begin(*raw)) {
                    // Set before abort(), which can emit signals before it returns; the readyRead
                    // slot and the code after the await both go by this flag.
                    answer->refused = true;
                    raw->abort();
                    return;
                }
                *accepted = true;
            }
        });
        QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, answer, accepted, body] {
            if (answer->refused)
                return;
            // The piece is read even when nobody wants it, because with a limited buffer an unread
            // body would stop the transfer. Of an error body only the start is kept: with 4000
            // bytes held, a piece of 1000 adds 96 and the rest is dropped.
            const QByteArray piece = raw->readAll();
            if (*accepted) {
                if (!body.write(piece)) {
                    answer->refused = true;
                    raw->abort();
                }
            } else if (answer->errorBody.size() < errorLimit) {
                answer->errorBody += piece.left(errorLimit - answer->errorBody.size());
            }
        });
        if (cancellation)
            QObject::connect(cancellation.get(), &Cancellation::requested, raw,
                             &QNetworkReply::abort);

        co_await raw;
        // Looked at before the reply's error, since a cancelled reply would otherwise be reported
        // as a network failure.
        if (cancellation && cancellation->cancelled())
            co_return Failure{QStringLiteral("The download was cancelled.")};
        // Bytes may still sit in the reply when it finishes without another readyRead, and leaving
        // them would cut the end off the body. An aborted reply is closed and cannot be read,
        // hence isOpen().
        if (*accepted && !answer->refused && raw->isOpen()) {
            if (const QByteArray rest = raw->readAll(); !rest.isEmpty() && !body.write(rest))
                answer->refused = true;
        }
        answer->status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer->reason = raw->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        answer->error = raw->error();
        answer->errorText = raw->errorString();
        answer->link = raw->rawHeader("Link");
        answer->hubMessage = hubMessage(raw->rawHeader("X-Error-Message"), answer->errorBody);

        if (answer->status / 100 == 3 && raw->hasRawHeader("Location")) {
            // Location may be relative, so it is resolved against the address just asked. Whether
            // it is allowed is judged against the endpoint instead, so a hop to another host does
            // not widen what the next hop may do.
            const QUrl target = url.resolved(QUrl::fromEncoded(raw->rawHeader("Location")));
            if (!redirectAllowed(endpoint, target))
                co_return Failure{QStringLiteral("The hub sent the request for %1 on to %2, which "
                                                 "Murmurline does not follow (only https, or the "
                                                 "hub's own address).")
                                      .arg(url.path(), target.toDisplayString(QUrl::RemoveUserInfo |
                                                                              QUrl::RemoveQuery))};
            if (hop + 1 >= redirectLimit)
                co_return Failure{QStringLiteral("The hub sent the request for %1 on more than %2 "
                                                 "times.")
                                      .arg(url.path())
                                      .arg(redirectLimit)};
            // The next round builds a new request with the same Range header, so a resumed
            // download stays resumed across redirects. The body's callbacks have seen nothing of
            // the 3xx answer.
            url = target;
            continue;
        }
        co_return std::move(*answer);
    }
}

// "the hub answered 404 (Not Found: Entry not found)"
QString status(const Answer& answer)
{
    QString text = QStringLiteral("the hub answered %1").arg(answer.status);
    QStringList details;
    if (!answer.reason.isEmpty())
        details << answer.reason;
    if (!answer.hubMessage.isEmpty())
        details << answer.hubMessage;
    if (!details.isEmpty())
        text += QStringLiteral(" (") + details.join(QStringLiteral(": ")) + u')';
    return text;
}

// A JSON document from the hub's API, read up to the listing limit.
QCoro::Task<Outcome<QJsonDocument>> document(QNetworkAccessManager* network, QUrl url,
                                             QUrl endpoint, QString what,
                                             std::chrono::milliseconds stall,
                                             std::shared_ptr<Cancellation> cancellation,
                                             QByteArray* link = nullptr)
{
    const auto received = std::make_shared<QByteArray>();
    // The declared length refuses an oversized answer before any of it is kept. The second
    // callback counts what really arrives, because a length can be absent or wrong.
    Body body{[](QNetworkReply& reply) {
                  const QVariant declared = reply.header(QNetworkRequest::ContentLengthHeader);
                  return !declared.isValid() || declared.toLongLong() <= listingLimit;
              },
              [received](const QByteArray& piece) {
                  if (received->size() + piece.size() > listingLimit)
                      return false;
                  *received += piece;
                  return true;
              }};
    const QByteArray whole;
    Outcome<Answer> answer =
        co_await get(network, url, endpoint, whole, stall, std::move(body), cancellation);
    if (!answer)
        co_return answer.failure();
    const Answer& got = answer.value();
    // The order matters: a refusal aborts the reply and so sets a network error too, which would
    // hide the real reason. An HTTP error comes next and passes its status on in the Failure;
    // status 0 falls through to the network error.
    if (got.refused)
        co_return Failure{
            QStringLiteral("The hub's answer for %1 is larger than %2; it was refused.")
                .arg(what, bytes(listingLimit))};
    if (got.status / 100 != 2 && got.status != 0)
        co_return Failure{QStringLiteral("Could not read %1: %2.").arg(what, status(got)),
                          got.status};
    if (got.error != QNetworkReply::NoError)
        co_return Failure{QStringLiteral("Could not reach the hub at %1 for %2: %3.")
                              .arg(endpoint.toDisplayString(), what, got.errorText)};
    QJsonParseError error{};
    QJsonDocument parsed = QJsonDocument::fromJson(*received, &error);
    if (error.error != QJsonParseError::NoError)
        co_return Failure{QStringLiteral("The hub's answer for %1 is not JSON (%2).")
                              .arg(what, error.errorString())};
    if (link)
        *link = got.link;
    co_return parsed;
}

// The "next" address of a Link header, as the hub pages long listings.
QUrl nextPage(const QByteArray& link, const QUrl& base)
{
    // From </tree?cursor=abc>; rel="next" this takes /tree?cursor=abc and resolves it against the
    // page just read. Without a match the result is an empty, invalid QUrl, which ends the loop in
    // list().
    static const QRegularExpression next(QStringLiteral(R"(<([^>]*)>\s*;\s*rel="?next"?)"));
    const QRegularExpressionMatch match = next.match(QString::fromLatin1(link));
    if (!match.hasMatch())
        return {};
    return base.resolved(QUrl(match.captured(1)));
}

// Only lower-case digits pass, so callers lower the text first. As the result becomes a file name,
// this also keeps out slashes and dots.
bool hexadecimal(const QString& text, qsizetype length)
{
    if (text.size() != length)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
    });
}

// The file's hash as the hub lists it, computed on a thread of its own; empty when the file
// could not be read.
QCoro::Task<QString> digest(QString path, bool large)
{
    // Shared with the thread, which may still be running and write its result after the coroutine
    // has been destroyed.
    const auto result = std::make_shared<QString>();
    QThread* thread = QThread::create([path, large, result] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        QCryptographicHash hash(large ? QCryptographicHash::Sha256 : QCryptographicHash::Sha1);
        // Git hashes a blob as a short header followed by the content: a file of 12 bytes is
        // hashed as "blob 12", a zero byte and then the 12 bytes. Without the header the result
        // would never equal the listed id.
        if (!large)
            hash.addData(QByteArrayLiteral("blob ") + QByteArray::number(file.size()) + '\0');
        if (!hash.addData(&file))
            return;
        *result = QString::fromLatin1(hash.result().toHex());
    });
    // A task destroyed while the thread runs leaves it to delete itself once done.
    struct Owner {
        QThread* thread;
        ~Owner()
        {
            // Destroying a QThread that still runs ends the program, so a running one is only told
            // to delete itself when it finishes.
            if (thread->isFinished())
                delete thread;
            else
                QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        }
    } owner{thread};
    thread->start();
    co_await qCoro(thread).waitForFinished();
    co_return *result;
}

// An exclusive lock on the blob, the same file lock the hub's own client takes, so that two
// downloads never write one file at once. Released when it goes.
class BlobLock {
public:
    // LOCK_NB makes a taken lock fail at once instead of blocking the event loop. O_CLOEXEC keeps
    // a program started meanwhile from inheriting the descriptor and holding the lock on. Closing
    // the descriptor releases the lock, also when the process dies; the lock file itself stays.
    // held() is false both when the file cannot be opened and when another holder has the lock.
    explicit BlobLock(const QString& path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~BlobLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    BlobLock(const BlobLock&) = delete;
    BlobLock& operator=(const BlobLock&) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Puts a new link or file in place of whatever is at the path, never writing through a link there.
bool replaceLink(const QString& target, const QString& path)
{
    // The link is made under a temporary name in the same folder and then renamed, so the path
    // shows either the old entry or the new one and is never absent in between. A leftover of that
    // name is unlinked first, because symlink() fails on an existing path.
    const QByteArray fresh = QFile::encodeName(path + QStringLiteral(".new-%1").arg(::getpid()));
    ::unlink(fresh.constData());
    if (::symlink(QFile::encodeName(target).constData(), fresh.constData()) != 0)
        return false;
    if (::rename(fresh.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(fresh.constData());
        return false;
    }
    return true;
}

bool replaceFile(const QString& path, const QByteArray& bytes)
{
    QFile fresh(path + QStringLiteral(".new-%1").arg(::getpid()));
    if (!fresh.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        fresh.write(bytes) != bytes.size() || !fresh.flush()) {
        fresh.remove();
        return false;
    }
    fresh.close();
    // The content is flushed and the file closed before the rename, so a reader of the path does
    // not find half of it. The system's rename() is used because QFile::rename() refuses to
    // replace an existing file.
    if (::rename(QFile::encodeName(fresh.fileName()).constData(),
                 QFile::encodeName(path).constData()) != 0) {
        fresh.remove();
        return false;
    }
    return true;
}

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

Outcome<QUrl> endpoint(const QProcessEnvironment& environment)
{
    QString text = environment.value(QStringLiteral("HF_ENDPOINT")).trimmed();
    if (text.isEmpty())
        text = defaultEndpoint;
    // Other code appends paths that begin with a slash, such as /api/models/, so trailing slashes
    // would end up doubled.
    while (text.endsWith(u'/'))
        text.chop(1);
    const QUrl url(text, QUrl::StrictMode);
    const QString refused = QStringLiteral("HF_ENDPOINT=%1 is refused: ").arg(text);
    if (!url.isValid() || url.host().isEmpty())
        return Failure{refused +
                       QStringLiteral("it is not an address like https://huggingface.co.")};
    if (!url.userInfo().isEmpty())
        return Failure{refused + QStringLiteral("it may not hold a user name or password.")};
    if (url.hasQuery() || url.hasFragment())
        return Failure{refused + QStringLiteral("it may not hold a query or a fragment.")};
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("https"))
        return url;
    if (scheme == QStringLiteral("http") && loopback(url.host()))
        return url;
    return Failure{refused + QStringLiteral("only https is used, or http to this computer.")};
}

// Any host is fine over https. Anything else must match the endpoint in scheme, host and port,
// which leaves only an http endpoint redirecting to itself: from port 8080 on localhost to another
// path there, but not to port 9090. The default ports are filled in so that an address with :80
// equals one without a port.
bool redirectAllowed(const QUrl& endpoint, const QUrl& target)
{
    if (!target.isValid() || target.host().isEmpty() || !target.userInfo().isEmpty())
        return false;
    if (target.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0)
        return true;
    return target.scheme().compare(endpoint.scheme(), Qt::CaseInsensitive) == 0 &&
           target.host().compare(endpoint.host(), Qt::CaseInsensitive) == 0 &&
           target.port(endpoint.scheme() == QStringLiteral("https") ? 443 : 80) ==
               endpoint.port(endpoint.scheme() == QStringLiteral("https") ? 443 : 80);
}

qint64 Listing::size() const
{
    qint64 total = 0;
    for (const RemoteFile& file : files)
        total += file.size;
    return total;
}

// Units are decimal, as in 1500 giving "1.5 kB" and 45200000 giving "45.2 MB".
QString bytes(qint64 count)
{
    if (count >= 1000 * 1000 * 1000)
        return QStringLiteral("%1 GB").arg(double(count) / 1e9, 0, 'f', 2);
    if (count >= 1000 * 1000)
        return QStringLiteral("%1 MB").arg(double(count) / 1e6, 0, 'f', 1);
    if (count >= 1000)
        return QStringLiteral("%1 kB").arg(double(count) / 1e3, 0, 'f', 1);
    return QStringLiteral("%1 bytes").arg(count);
}

// Lives in download()'s frame and is passed by reference to each fetch(), so the totals and the
// rate span the whole model. fetched leaves out bytes kept from earlier runs, which would
// otherwise inflate the rate.
struct Downloader::Context {
    Settings settings;
    QString repository;
    QString revision;
    std::shared_ptr<Cancellation> cancellation;
    Progress progress;
    QElapsedTimer clock;
    QElapsedTimer lastShown;
    // Bytes that came over the network in this run.
    qint64 fetched = 0;
};

Downloader::Downloader(QObject* parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this))
{
    // The manager takes ownership of the factory.
    m_network->setProxyFactory(new SystemProxies);
    // Redirects are followed by hand, each one checked.
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

Downloader::~Downloader() = default;

QCoro::Task<Outcome<Listing>> Downloader::list(QString name, QUrl base,
                                               std::shared_ptr<Cancellation> cancellation)
{
    // The name goes into the request addresses as it stands, so it has to pass this check before
    // anything is built from it.
    if (const QString problem = nameProblem(name); !problem.isEmpty())
        co_return Failure{problem};
    const std::chrono::milliseconds stall{60000};
    const QString api = base.toString() + QStringLiteral("/api/models/") + name;
    // Each argument named: GCC 12 mishandles temporaries in a co_await's operand.
    const QUrl revisionUrl(api + QStringLiteral("/revision/main"));
    const QString revisionWhat = QStringLiteral("the revision of %1").arg(name);
    Outcome<QJsonDocument> revision =
        co_await document(m_network, revisionUrl, base, revisionWhat, stall, cancellation);
    if (!revision)
        co_return revision.failure();
    Listing listing;
    listing.revision = revision.value().object().value(QStringLiteral("sha")).toString();
    // The revision names a folder in the cache, so it must be a commit id and nothing else.
    if (!isRevision(listing.revision))
        co_return Failure{
            QStringLiteral("The hub gave no commit id as the revision of %1.").arg(name)};

    QHash<QString, RemoteFile> found;
    // The tree is asked for by commit id and not by main, so that the pages, and later the files,
    // belong to one state even if main moves meanwhile.
    QUrl page(api + QStringLiteral("/tree/") + listing.revision);
    // The limit of 100 ends the loop even if the hub's next links lead in a circle. A wanted file
    // that was not reached by then is reported as absent below.
    for (int pages = 0; page.isValid() && pages < 100; ++pages) {
        QByteArray link;
        const QString treeWhat = QStringLiteral("the file list of %1").arg(name);
        Outcome<QJsonDocument> tree =
            co_await document(m_network, page, base, treeWhat, stall, cancellation, &link);
        if (!tree)
            co_return tree.failure();
        if (!tree.value().isArray())
            co_return Failure{QStringLiteral("The hub's file list of %1 is not a list.").arg(name)};
        for (const QJsonValue& entry : tree.value().array()) {
            const QJsonObject object = entry.toObject();
            const QString path = object.value(QStringLiteral("path")).toString();
            // The whole path has to equal a wanted name, so a file of the same name inside a
            // folder is passed over.
            if (!modelFiles().contains(path) ||
                object.value(QStringLiteral("type")).toString() != QStringLiteral("file"))
                continue;
            RemoteFile file;
            file.name = path;
            const QJsonObject lfs = object.value(QStringLiteral("lfs")).toObject();
            // For a file in LFS the outer oid belongs to the small pointer file in git, so hash
            // and size come from the lfs object: a SHA-256 of 64 digits. Other files have git's
            // blob SHA-1 of 40 digits. fetch() picks the algorithm by this flag.
            file.large = !lfs.isEmpty();
            file.hash = (file.large ? lfs.value(QStringLiteral("oid"))
                                    : object.value(QStringLiteral("oid")))
                            .toString()
                            .toLower();
            // A size that is missing or not a number becomes -1 and is refused by the check below.
            file.size = static_cast<qint64>((file.large ? lfs.value(QStringLiteral("size"))
                                                        : object.value(QStringLiteral("size")))
                                                .toDouble(-1));
            // The hash names the blob's file, so it must be a hash and nothing else.
            if (!hexadecimal(file.hash, file.large ? 64 : 40) || file.size < 0)
                co_return Failure{QStringLiteral("The hub's file list of %1 gives no usable "
                                                 "checksum or size for %2.")
                                      .arg(name, path)};
            found.insert(path, file);
        }
        // Only pages on the hub's own address are read.
        const QUrl next = nextPage(link, page);
        // redirectAllowed() accepts any https host, so the host is compared as well. An empty QUrl
        // ends the loop.
        page = next.isValid() && redirectAllowed(base, next) && next.host() == base.host() ? next
                                                                                           : QUrl();
    }
    QStringList absent;
    // The files follow the order of modelFiles(), whatever order the hub used, and all the absent
    // names are gathered so that one message lists them.
    for (const QString& name : modelFiles()) {
        if (found.contains(name))
            listing.files << found.value(name);
        else
            absent << name;
    }
    if (!absent.isEmpty())
        co_return Failure{QStringLiteral("%1 on the hub has no %2, which Murmurline needs.")
                              .arg(name, listed(absent))};
    co_return listing;
}

qint64 Downloader::missingBytes(const Listing& listing, const QString& repository)
{
    // Of a 100 MB file with 30 MB in its .incomplete file, 70 MB are missing. A part larger than
    // the file counts for nothing, because fetch() empties it. The two must agree on this, as
    // download() derives the starting progress from the result.
    qint64 missing = 0;
    for (const RemoteFile& file : listing.files) {
        const QString blob = repository + QStringLiteral("/blobs/") + file.hash;
        const QFileInfo whole(blob);
        if (whole.isFile() && whole.size() == file.size)
            continue;
        const QFileInfo part(blob + QStringLiteral(".incomplete"));
        missing += file.size - (part.isFile() && part.size() <= file.size ? part.size() : 0);
    }
    return missing;
}

QCoro::Task<Outcome<QString>> Downloader::download(Settings settings,
                                                   std::shared_ptr<Cancellation> cancellation)
{
    Outcome<Listing> listed = co_await list(settings.name, settings.endpoint, cancellation);
    if (!listed)
        co_return listed.failure();
    const Listing& listing = listed.value();

    Context context;
    context.settings = settings;
    context.repository = repositoryFolder(settings.root, settings.name);
    context.revision = listing.revision;
    context.cancellation = cancellation;
    // The content lies in blobs under its hash, and snapshots/<revision> holds links to it under
    // the files' real names, so revisions that share a file share its blob.
    const QString snapshot = context.repository + QStringLiteral("/snapshots/") + listing.revision;
    const QString locks =
        settings.root + QStringLiteral("/.locks/") + QFileInfo(context.repository).fileName();
    for (const QString& folder : {context.repository + QStringLiteral("/blobs"), snapshot,
                                  context.repository + QStringLiteral("/refs"), locks}) {
        if (!QDir().mkpath(folder))
            co_return Failure{
                QStringLiteral("Could not make the folder %1 for the speech model.").arg(folder)};
    }

    const qint64 missing = missingBytes(listing, context.repository);
    // Asked only after the folders are made, since QStorageInfo needs an existing path to find the
    // volume. A negative bytesAvailable() means unknown and does not stop the download.
    const QStorageInfo storage(context.repository);
    if (missing > 0 && storage.isValid() && storage.bytesAvailable() >= 0 &&
        storage.bytesAvailable() < missing)
        co_return Failure{
            QStringLiteral("Not enough free space for %1 in %2: it needs %3 more, and "
                           "%4 are free.")
                .arg(settings.name, storage.rootPath(), bytes(missing),
                     bytes(storage.bytesAvailable()))};

    context.progress.total = listing.size();
    context.progress.done = listing.size() - missing;
    if (missing > 0)
        emit said(
            QStringLiteral("Fetching %1 (%2 of %3 still to fetch) into %4")
                .arg(settings.name, bytes(missing), bytes(listing.size()), context.repository));
    // Started after the listing, so the time spent on asking for it does not lower the rate.
    context.clock.start();
    // Each file is linked as soon as it is complete. If the third one fails, the first two stay,
    // and the next run finds their blobs by size and does not fetch them again.
    for (const RemoteFile& file : listing.files) {
        Outcome<bool> fetched = co_await fetch(context, file);
        if (!fetched) {
            // Drops a report that is still held back, so that its timer does not emit progress
            // after the download has ended.
            m_pending = false;
            co_return fetched.failure();
        }
        // The target is relative to the link's own folder: two levels up from snapshots/<revision>
        // is the repository. The links therefore keep working when the cache is moved as a whole.
        if (!replaceLink(QStringLiteral("../../blobs/") + file.hash, snapshot + u'/' + file.name))
            co_return Failure{QStringLiteral("Could not link %1 into %2 (%3).")
                                  .arg(file.name, snapshot, reason(errno))};
    }
    m_pending = false;
    // Written last, so main names this revision only once all its files are linked; a run that
    // fails earlier leaves the previous ref as it was.
    if (!replaceFile(context.repository + QStringLiteral("/refs/main"),
                     listing.revision.toLatin1()))
        co_return Failure{QStringLiteral("Could not write %1/refs/main.").arg(context.repository)};
    co_return snapshot;
}

QCoro::Task<Outcome<bool>> Downloader::fetch(Context& context, const RemoteFile& file)
{
    const QString& name = context.settings.name;
    const QString blob = context.repository + QStringLiteral("/blobs/") + file.hash;
    Progress& progress = context.progress;
    progress.file = file.name;
    progress.fileSize = file.size;
    // Comparing the size is enough here, because fetch() gives a blob this name only after its
    // hash has matched. progress.done is left alone, as missingBytes() has already counted the
    // file as present.
    if (const QFileInfo whole(blob); whole.isFile() && whole.size() == file.size) {
        progress.fileDone = file.size;
        co_return true;
    }

    // Held in the coroutine's frame across every await below, up to and including the final
    // rename.
    const BlobLock lock(context.settings.root + QStringLiteral("/.locks/") +
                        QFileInfo(context.repository).fileName() + u'/' + file.hash +
                        QStringLiteral(".lock"));
    if (!lock.held())
        co_return Failure{QStringLiteral("%1 of %2 is being downloaded by another program; try "
                                         "again once it is done.")
                              .arg(file.name, name)};

    const auto part = std::make_shared<QFile>(blob + QStringLiteral(".incomplete"));
    const auto removed = [&](const QString& why) {
        part->close();
        part->remove();
        return Failure{why + QStringLiteral(" The part that arrived was removed.")};
    };
    // Append sends each write to the current end, also after resize(0). Unbuffered makes size()
    // the number of bytes really handed to the system, which the offsets and limits below rely on,
    // and lets a full disk show at the write itself.
    if (!part->open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
        co_return Failure{
            QStringLiteral("Could not write %1: %2.").arg(part->fileName(), part->errorString())};
    // A part longer than the file cannot be the beginning of it, so it is emptied.
    if (part->size() > file.size && !part->resize(0))
        co_return Failure{
            QStringLiteral("Could not write %1: %2.").arg(part->fileName(), part->errorString())};
    // What was kept of the file is already counted as done.
    const qint64 before = progress.done - part->size();
    // before is what the other files contribute. With 100 MB of them done and 30 MB kept of this
    // one, done starts at 130 and before is 100; ten more give 100 + 40. If the part is emptied,
    // done drops back accordingly.
    progress.fileDone = part->size();

    // Once with the part kept, and once more from the start when the hub cannot resume it.
    for (int attempt = 0; part->size() < file.size; ++attempt) {
        // Offsets count from 0, so with 1000 bytes kept the first missing one is number 1000 and
        // the header reads "bytes=1000-". A part that is already complete skips the loop and goes
        // straight to the hash.
        const qint64 have = part->size();
        const QByteArray range =
            have > 0 ? "bytes=" + QByteArray::number(have) + '-' : QByteArray();
        // The callbacks can only return false, so they leave the reason in these two for the code
        // after the await.
        const auto tooLarge = std::make_shared<bool>(false);
        const auto unwritten = std::make_shared<QString>();
        Body body{
            [part, file, have, tooLarge](QNetworkReply& reply) {
                const int status =
                    reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                // A server that ignores the range sends the whole file again.
                if (status != 206 && !part->resize(0))
                    return false;
                // The answer has to start exactly where the part ends: with 1000 bytes kept,
                // "bytes 1000-1999/2000" fits. Any other start would leave a gap or a repeated
                // stretch in the file.
                if (status == 206) {
                    static const QRegularExpression span(QStringLiteral(R"(^bytes (\d+)-)"));
                    const QRegularExpressionMatch match =
                        span.match(QString::fromLatin1(reply.rawHeader("Content-Range")));
                    if (!match.hasMatch() || match.captured(1).toLongLong() != have)
                        return false;
                }
                const QVariant declared = reply.header(QNetworkRequest::ContentLengthHeader);
                // Has to follow the resize above, because a full answer is measured against an
                // empty part. With 30 MB kept, 80 MB declared and 100 MB listed, the sum of 110 is
                // refused before a byte is written.
                if (declared.isValid() && part->size() + declared.toLongLong() > file.size) {
                    *tooLarge = true;
                    return false;
                }
                return true;
            },
            [this, part, file, tooLarge, unwritten, &context, before](const QByteArray& piece) {
                // Checked again on the bytes themselves, since the declared length may be absent
                // or too low.
                if (part->size() + piece.size() > file.size) {
                    *tooLarge = true;
                    return false;
                }
                if (part->write(piece) != piece.size()) {
                    *unwritten = part->errorString();
                    return false;
                }
                context.fetched += piece.size();
                Progress& shown = context.progress;
                shown.fileDone = part->size();
                shown.done = before + shown.fileDone;
                // No rate is given in the first half second, when a tiny divisor would make it
                // jump; left is then -1, meaning unknown. Later, 105.9 MB to go at 11.9 MB/s gives
                // about 8.9 seconds.
                const double seconds = context.clock.elapsed() / 1000.0;
                shown.rate = seconds > 0.5 ? context.fetched / seconds : 0;
                shown.left = shown.rate > 0 ? (shown.total - shown.done) / shown.rate : -1;
                // A few times a second is all a person or a progress bar can follow; what is
                // held back goes out a little later, also when the bytes stop.
                m_latest = shown;
                // The first report goes out at once, because lastShown is not valid until it is
                // started. The last one of a file is never held back, so a listener sees it
                // complete.
                if (!context.lastShown.isValid() || context.lastShown.elapsed() >= 100 ||
                    shown.fileDone == file.size) {
                    context.lastShown.start();
                    m_pending = false;
                    emit progressed(shown);
                } else if (!m_pending) {
                    // One timer serves all the pieces held back meanwhile: they only update
                    // m_latest, and the timer emits the newest. A direct report clears m_pending,
                    // which turns a timer still running into a no-op. With this as its context,
                    // the timer does not fire once the downloader is gone.
                    m_pending = true;
                    QTimer::singleShot(100, this, [this] {
                        if (!m_pending)
                            return;
                        m_pending = false;
                        emit progressed(m_latest);
                    });
                }
                return true;
            }};
        const QUrl url(context.settings.endpoint.toString() + u'/' + name +
                       QStringLiteral("/resolve/") + context.revision + u'/' + file.name);
        Outcome<Answer> answer =
            co_await get(m_network, url, context.settings.endpoint, range, context.settings.stall,
                         std::move(body), context.cancellation);
        if (!answer) {
            if (context.cancellation && context.cancellation->cancelled())
                co_return Failure{QStringLiteral("The download of %1 was cancelled; what arrived "
                                                 "is kept for the next one.")
                                      .arg(name)};
            co_return answer.failure();
        }
        const Answer& got = answer.value();
        // These two checks come before the general ones because both cases also set refused, and
        // the more exact reason would be lost. A failed write keeps the part, so the download can
        // go on once there is room.
        if (*tooLarge)
            co_return removed(QStringLiteral("The hub sent more of %1 of %2 than the %3 it lists.")
                                  .arg(file.name, name, bytes(file.size)));
        if (!unwritten->isEmpty())
            co_return Failure{
                QStringLiteral("Could not write %1: %2.").arg(part->fileName(), *unwritten)};
        // The part no longer fits what the hub has: start again from nothing, once.
        if (got.status == 416 && have > 0 && attempt == 0) {
            // Only this path goes round the loop again. have is then 0, so no Range header is
            // sent, and a second 416 is reported as an error.
            part->resize(0);
            continue;
        }
        if (got.status != 0 && got.status / 100 != 2)
            co_return Failure{QStringLiteral("Could not download %1 of %2: %3.")
                                  .arg(file.name, name, status(got)),
                              got.status};
        if (got.refused)
            co_return removed(QStringLiteral("The hub's answer for %1 of %2 did not continue the "
                                             "part that was kept.")
                                  .arg(file.name, name));
        // Status 0 ends up here, as does a 2xx answer that closed without an error but too early.
        // The part stays on disk for the next run.
        if (got.error != QNetworkReply::NoError || part->size() < file.size)
            co_return Failure{
                QStringLiteral("The download of %1 of %2 was cut after %3 of %4 (%5). "
                               "What arrived is kept; the next download resumes it.")
                    .arg(file.name, name, bytes(part->size()), bytes(file.size),
                         got.error != QNetworkReply::NoError
                             ? got.errorText
                             : QStringLiteral("the answer ended early"))};
    }
    part->close();

    const QString partName = part->fileName();
    // The whole file is read back from disk, so bytes kept from earlier runs are covered by the
    // hash and not only those that came in this time.
    const QString computed = co_await digest(partName, file.large);
    if (computed.isEmpty())
        co_return Failure{
            QStringLiteral("Could not read %1 back to check it.").arg(part->fileName())};
    // The part has to go: it has its full size, so the next run would skip the transfer and fail
    // on the same bytes again.
    if (computed != file.hash)
        co_return removed(
            QStringLiteral("%1 of %2 does not match the checksum the hub publishes "
                           "(%3 %4, the file has %5), so it was refused.")
                .arg(file.name, name,
                     file.large ? QStringLiteral("SHA-256") : QStringLiteral("git blob SHA-1"),
                     file.hash, computed));
    // Both names lie in the same folder, so the rename happens in one step and the blob's name
    // never stands for a partial file.
    if (::rename(QFile::encodeName(part->fileName()).constData(),
                 QFile::encodeName(blob).constData()) != 0)
        co_return Failure{
            QStringLiteral("Could not put %1 in place (%2).").arg(blob, reason(errno))};
    // Brings the totals up to date also when nothing had to be transferred; the next fetch()
    // derives its own before from done.
    progress.fileDone = file.size;
    progress.done = before + file.size;
    co_return true;
}

QString duration(double seconds)
{
    // Rounded before the branch, so 59.5 becomes "1 min 00 s" and not "60 s"; 125.2 becomes "2 min
    // 05 s".
    const auto whole = static_cast<qint64>(seconds + 0.5);
    if (whole < 60)
        return QStringLiteral("%1 s").arg(whole);
    return QStringLiteral("%1 min %2 s").arg(whole / 60).arg(whole % 60, 2, 10, QChar(u'0'));
}

} // namespace hub
