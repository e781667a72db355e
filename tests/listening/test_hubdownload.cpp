/*
 * Runs the built program as a child process with --download-speech-model and lets it fetch a small
 * model from a HubServer inside the test. Before each test or data row, init() sets up a new home
 * folder and server; a test may then change how the server behaves, and download() runs the
 * program to its end and returns exit status and error output. The tests judge that output, the
 * files left in the cache and the requests the server recorded. Changes to the server must come
 * before download(), and several tests also ask hub::locate() whether the result is usable.
 */
#include "listening/hub/cache.h"
#include "support/hubserver.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// The server is built for this model and revision, so the paths and messages expected below are
// derived from them.
const QString name = QStringLiteral("openai/whisper-tiny");
const QString revision = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
const QString weights = QStringLiteral("model.safetensors");
// Large enough that a cut falls well inside it.
constexpr qint64 weightsSize = 3 * 1024 * 1024 + 17;

// The fixed seed gives the same bytes on every run, so failures repeat. Varied bytes also matter
// to resume(): a rest appended at the wrong offset would not compare equal, as it might with a
// file of one repeated byte.
QByteArray noise(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(27);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// What one run of the program left behind. A status of -1 means that it did not exit normally; the
// tests expect 0 for success, 1 for a failed download and 2 for a refused name.
struct Run {
    int status = -1;
    QString errors;
};

} // namespace

// `murmurline --download-speech-model` against a stand-in for the hub: a whole download, one
// cut and resumed, a file that does not match its checksum, a missing file, and redirects.
class TestHubDownload : public QObject {
    Q_OBJECT
private slots:
    void init();
    void complete();
    void resume();
    void wrongChecksum_data();
    void wrongChecksum();
    void notFound();
    void redirects_data();
    void redirects();
    void incompleteListing();
    void refusedNames_data();
    void refusedNames();

private:
    // Runs the program against the server until it exits, serving it meanwhile.
    Run download(const QString& model);
    // The model's folder inside the test's cache. It only computes the path; the folder exists
    // once the program has created it.
    QString repository() const { return hub::repositoryFolder(m_cache, name); }

    // Home folder of the child process. Replacing it in init() destroys the previous
    // QTemporaryDir, which deletes the folder and the cache in it.
    std::unique_ptr<QTemporaryDir> m_home;
    // Replaced for each test, so recorded requests and altered behaviour do not carry over to the
    // next one.
    std::unique_ptr<HubServer> m_hub;
    // Path handed to the program as HF_HUB_CACHE. init() does not create it, and refusedNames()
    // relies on that.
    QString m_cache;
};

// Qt Test calls this before each test function and again for each data row, so no row sees files
// downloaded by another.
void TestHubDownload::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_cache = m_home->path() + QStringLiteral("/hub");
    m_hub = std::make_unique<HubServer>(name, revision);
    QVERIFY(m_hub->start());
    for (const QString& file : hub::modelFiles()) {
        // The weights are set apart from the small files: their published checksum is a SHA-256,
        // that of the others a git blob hash, as complete() and wrongChecksum() expect.
        if (file == weights)
            m_hub->add(file, noise(weightsSize), true);
        else
            m_hub->add(file, "{\"file\": \"" + file.toUtf8() + "\"}\n");
    }
}

// Starts from the system's environment, which the program may need in order to run, and then
// replaces what would lead it to the user's own home, cache or the real hub.
Run TestHubDownload::download(const QString& model)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_home->path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       m_home->path() + QStringLiteral("/config"));
    environment.insert(QStringLiteral("HF_HUB_CACHE"), m_cache);
    environment.insert(QStringLiteral("HF_ENDPOINT"), m_hub->endpoint());
    environment.remove(QStringLiteral("HF_HOME"));
    // A token the user keeps for other tools is never sent.
    environment.insert(QStringLiteral("HF_TOKEN"), QStringLiteral("hf_private"));
    // A proxy from the developer's environment could catch the requests meant for the local
    // server.
    for (const char* proxy :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy"})
        environment.remove(QString::fromLatin1(proxy));
    process.setProcessEnvironment(environment);
    // The wait has to be an event loop rather than a blocking call, since the server can answer
    // only while this process handles events.
    QEventLoop loop;
    connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // Only a hang ends it from outside.
    QTimer::singleShot(120000, &loop, [&] {
        process.kill();
        loop.quit();
    });
    process.start(QStringLiteral(MURMURLINE_BINARY),
                  {QStringLiteral("--download-speech-model"), model});
    // A process that is no longer running will not signal its end again, and the loop would then
    // sit until the timer.
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    // After a kill the process may still be ending; waiting here lets the status and the error
    // output be read complete.
    process.waitForFinished();
    Run run;
    // A crash or the kill above becomes -1, so it cannot be mistaken for one of the program's own
    // exit codes.
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

void TestHubDownload::complete()
{
    const Run run = download(name);
    QVERIFY2(run.status == 0, qPrintable(run.errors));
    QVERIFY2(run.errors.contains(QStringLiteral("(100 %)")), qPrintable(run.errors));

    const QString snapshot = repository() + QStringLiteral("/snapshots/") + revision;
    QVERIFY2(run.errors.contains(QStringLiteral("is ready in ") + snapshot),
             qPrintable(run.errors));
    // The file must hold the bare revision, with no new line after it.
    QFile ref(repository() + QStringLiteral("/refs/main"));
    QVERIFY(ref.open(QIODevice::ReadOnly));
    QCOMPARE(ref.readAll(), revision.toLatin1());
    for (const QString& file : hub::modelFiles()) {
        const QFileInfo link(snapshot + u'/' + file);
        // Blobs are named by the checksum that the hub publishes for them, so the expected link
        // target depends on which kind of hash the file has.
        const QString hash = file == weights ? HubServer::sha256(m_hub->content(file))
                                             : HubServer::gitBlob(m_hub->content(file));
        // Linked into blobs/ as the hub's client does, so that other tools share the files.
        QVERIFY(link.isSymLink());
        QCOMPARE(QFile::symLinkTarget(link.filePath()),
                 QFileInfo(repository() + QStringLiteral("/blobs/") + hash).absoluteFilePath());
        // Opening through the link also shows that its target exists, which the comparison of
        // paths above does not.
        QFile bytes(link.filePath());
        QVERIFY(bytes.open(QIODevice::ReadOnly));
        QVERIFY2(bytes.readAll() == m_hub->content(file), qPrintable(file));
    }
    // Partial files end in .incomplete, and a finished download must leave none behind.
    QVERIFY(QDir(repository() + QStringLiteral("/blobs"))
                .entryList({QStringLiteral("*.incomplete")}, QDir::Files)
                .isEmpty());

    // The requests carry nothing of the user's: no cookies, no token, no languages of theirs.
    for (const HubServer::Request& request : m_hub->requests()) {
        QVERIFY(!request.headers.contains("cookie"));
        QVERIFY(!request.headers.contains("authorization"));
        for (const QByteArray& value : request.headers)
            QVERIFY(!value.contains("hf_private"));
        QCOMPARE(request.headers.value("accept-language"), "en");
        QCOMPARE(request.headers.value("user-agent"), "Murmurline/" MURMURLINE_VERSION);
    }

    // The lookup finds what was downloaded.
    const Outcome<hub::Located> found = hub::locate(name, m_cache, {});
    QVERIFY2(found.ok(), qPrintable(found ? QString() : found.failure().description));
    QCOMPARE(found.value().folder, snapshot);

    // A model already there is not asked for again.
    const qsizetype asked = m_hub->requests().size();
    const Run again = download(name);
    QCOMPARE(again.status, 0);
    QVERIFY(again.errors.contains(QStringLiteral("already downloaded")));
    // An equal count means that the second run sent no request at all, not even for the list of
    // files.
    QCOMPARE(m_hub->requests().size(), asked);
}

// The connection is cut after 1048581 of 3145745 bytes. The first run must fail yet keep what
// arrived, and the second must ask for the rest alone and join the two parts.
void TestHubDownload::resume()
{
    constexpr qint64 cut = 1024 * 1024 + 5;
    m_hub->cutAfter(weights, cut);
    const Run first = download(name);
    QVERIFY2(first.status == 1, qPrintable(first.errors));
    QVERIFY2(
        first.errors.contains(QStringLiteral("model.safetensors of openai/whisper-tiny was cut")),
        qPrintable(first.errors));
    // The partial file carries the checksum of the whole file, so a later run can tell which
    // content it belongs to.
    const QString part = repository() + QStringLiteral("/blobs/") +
                         HubServer::sha256(m_hub->content(weights)) + QStringLiteral(".incomplete");
    // What arrived before the cut is kept, as it came; the network layer may not have handed on
    // its last bytes.
    QFile kept(part);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    const QByteArray arrived = kept.readAll();
    // The lower bound is half the cut, 524290 bytes. It allows for bytes lost in the network layer
    // but still demands that a real part was kept.
    QVERIFY2(arrived.size() >= cut / 2 && arrived.size() <= cut,
             qPrintable(QString::number(arrived.size())));
    // The kept bytes must be an exact prefix, because the rest is appended to them.
    QVERIFY(arrived == m_hub->content(weights).left(arrived.size()));
    QVERIFY(!hub::locate(name, m_cache, {}));

    const Run second = download(name);
    QVERIFY2(second.status == 0, qPrintable(second.errors));
    // The network layer may ask once more on its own when a connection drops; only the second
    // run asks for the rest.
    const QList<HubServer::Request> asked = m_hub->requestsFor(weights);
    QVERIFY(asked.size() >= 2);
    // Every request but the last must ask for the whole file.
    for (qsizetype i = 0; i + 1 < asked.size(); ++i)
        QVERIFY(!asked.at(i).headers.contains("range"));
    // The range starts at the number of bytes kept, which is the offset of the first missing one:
    // with 1048581 bytes on disk it reads bytes=1048581-.
    QCOMPARE(asked.last().headers.value("range"),
             "bytes=" + QByteArray::number(arrived.size()) + '-');
    QVERIFY(!QFileInfo::exists(part));
    const Outcome<hub::Located> found = hub::locate(name, m_cache, {});
    QVERIFY(found.ok());
    QFile whole(found.value().folder + u'/' + weights);
    QVERIFY(whole.open(QIODevice::ReadOnly));
    QVERIFY(whole.readAll() == m_hub->content(weights));
    // The files fetched whole the first time were not fetched again.
    QCOMPARE(m_hub->requestsFor(QStringLiteral("config.json")).size(), 1);
}

void TestHubDownload::wrongChecksum_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("kind");
    QTest::newRow("large file, SHA-256") << weights << QStringLiteral("SHA-256");
    QTest::newRow("small file, git blob")
        << QStringLiteral("vocab.json") << QStringLiteral("git blob SHA-1");
}

// The server sends the right bytes but lists the hash of other content, so the mismatch shows only
// after the transfer is complete.
void TestHubDownload::wrongChecksum()
{
    QFETCH(QString, file);
    QFETCH(QString, kind);
    const bool large = file == weights;
    const QString listed = large ? HubServer::sha256("other bytes") : HubServer::gitBlob("other");
    m_hub->listHash(file, listed);

    const Run run = download(name);
    QCOMPARE(run.status, 1);
    QVERIFY2(run.errors.contains(file +
                                 QStringLiteral(" of openai/whisper-tiny does not match the "
                                                "checksum the hub publishes (") +
                                 kind + u' ' + listed),
             qPrintable(run.errors));
    // Unlike a cut download, whose part is kept for resuming, a part with a wrong checksum is
    // removed: continuing from it could never give the right file.
    QVERIFY(run.errors.contains(QStringLiteral("The part that arrived was removed.")));
    // The blob would be named by the listed hash, so that is where a wrongly accepted or leftover
    // file would be.
    const QString blob = repository() + QStringLiteral("/blobs/") + listed;
    QVERIFY(!QFileInfo::exists(blob));
    QVERIFY(!QFileInfo::exists(blob + QStringLiteral(".incomplete")));
    QVERIFY(
        !QFileInfo::exists(repository() + QStringLiteral("/snapshots/") + revision + u'/' + file));
    QVERIFY(!hub::locate(name, m_cache, {}));
}

// init() added the file, so the failure comes with the request for the file itself, unlike in
// incompleteListing(). The message must name the file, the model and the hub's answer.
void TestHubDownload::notFound()
{
    m_hub->withhold(QStringLiteral("vocab.json"));
    const Run run = download(name);
    QCOMPARE(run.status, 1);
    QVERIFY2(run.errors.contains(QStringLiteral("Could not download vocab.json of "
                                                "openai/whisper-tiny: the hub answered 404 (Not "
                                                "Found: Entry not found).")),
             qPrintable(run.errors));
}

void TestHubDownload::redirects_data()
{
    QTest::addColumn<bool>("sameHost");
    QTest::newRow("to the hub's own address") << true;
    QTest::newRow("to plain http elsewhere") << false;
}

// Redirects within the endpoint's own address are followed, while one to another host over plain
// http ends the download with an error.
void TestHubDownload::redirects()
{
    QFETCH(bool, sameHost);
    // "localhost" is another host than the endpoint's 127.0.0.1, reached over plain http.
    QString target = m_hub->endpoint();
    // Both names normally lead to this same machine, so a program that followed the redirect could
    // reach the server, and the request would show up in the check for /cdn/ below.
    if (!sameHost)
        target.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    m_hub->redirectTo(target);

    const Run run = download(name);
    if (sameHost) {
        QVERIFY2(run.status == 0, qPrintable(run.errors));
        // The last request for the weights must be the redirected one, which shows that the file
        // came by way of the redirect.
        QCOMPARE(m_hub->requestsFor(weights).last().path, "/cdn/" + weights.toUtf8());
        QVERIFY(hub::locate(name, m_cache, {}).ok());
    } else {
        QCOMPARE(run.status, 1);
        QVERIFY2(run.errors.contains(QStringLiteral("which Murmurline does not follow")),
                 qPrintable(run.errors));
        // The target was never asked.
        for (const HubServer::Request& request : m_hub->requests())
            QVERIFY(!request.path.startsWith("/cdn/"));
    }
}

// The server from init() is replaced by one that lacks two needed files. download() reads the
// endpoint when it is called, so the program goes to the new server.
void TestHubDownload::incompleteListing()
{
    m_hub = std::make_unique<HubServer>(name, revision);
    QVERIFY(m_hub->start());
    for (const QString& file : hub::modelFiles())
        if (file != QStringLiteral("tokenizer.json") && file != QStringLiteral("merges.txt"))
            m_hub->add(file, file.toUtf8());
    const Run run = download(name);
    QCOMPARE(run.status, 1);
    // Both missing files are named in one message, so that the user does not learn of them one run
    // at a time.
    QVERIFY2(run.errors.contains(QStringLiteral("openai/whisper-tiny on the hub has no merges.txt "
                                                "and tokenizer.json, which Murmurline needs.")),
             qPrintable(run.errors));
    // Nothing was fetched.
    QVERIFY(m_hub->requestsFor(QStringLiteral("config.json")).isEmpty());
}

// The last row is a path that hub::locate() would look up as a folder; here it is refused, because
// a folder is nothing to download.
void TestHubDownload::refusedNames_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("said");
    QTest::newRow("parent folder")
        << QStringLiteral("openai/..") << QStringLiteral("is not a speech model name");
    QTest::newRow("three parts") << QStringLiteral("a/b/c") << QStringLiteral("needs one '/'");
    QTest::newRow("a folder") << QStringLiteral("/tmp/model") << QStringLiteral("is a folder");
}

// Status 2 sets a refused argument apart from a download that failed with 1. The refusal must come
// before any effect: no request reaches the server, and the cache folder is not even created.
void TestHubDownload::refusedNames()
{
    QFETCH(QString, model);
    QFETCH(QString, said);
    const Run run = download(model);
    QCOMPARE(run.status, 2);
    QVERIFY2(run.errors.contains(said), qPrintable(run.errors));
    QVERIFY(m_hub->requests().isEmpty());
    QVERIFY(!QFileInfo::exists(m_cache));
}

QTEST_GUILESS_MAIN(TestHubDownload)
#include "test_hubdownload.moc"
