/*
 * Checks how a speech model is found on disk and which model is chosen. cached() builds a small
 * model cache in a temporary folder; tests then damage it or add to it and ask hub::locate(),
 * which answers with a folder and revision or with a failure whose wording is compared too. The
 * cache root and the environment are passed in as arguments, so the variables and cache of the
 * machine running the tests play no part. A _data() slot fills the rows that the slot of the same
 * name fetches, and the column names must match in both.
 */
#include "listening/hub/cache.h"
#include "listening/hub/choice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Forty hex digits, the form of a git commit id. badRevision() shows that refs/main is refused
// when it holds a path or a branch name instead.
const QString revision = QStringLiteral("169d4a4341b33bc18d8881c4b69c2e104e1cc0af");

// Creates the parent folders first, because QFile::open() does not. WriteOnly truncates, so
// writing to an existing path replaces its content, which badRevision() uses to overwrite
// refs/main.
void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A model in the cache as the hub's client leaves it: blobs, snapshot links and refs/main; with
// `linked` false the snapshot holds plain files, as copies made by hand do.
QString cached(const QString& root, const QString& name, bool linked)
{
    // The slash of the name becomes two hyphens: openai/whisper-tiny lives in
    // models--openai--whisper-tiny. The copy is needed because replace() changes the string in
    // place.
    QString folder = root + QStringLiteral("/models--") + QString(name).replace(u'/', "--");
    const QString snapshot = folder + QStringLiteral("/snapshots/") + revision;
    // The linked case needs this folder before its first link, since QFile::link() creates no
    // parents.
    QDir().mkpath(snapshot);
    int n = 0;
    for (const QString& file : hub::modelFiles()) {
        const QByteArray bytes = "content of " + file.toUtf8();
        if (linked) {
            // Blob names are a counter padded to 40 digits, so the first file gets 39 zeros and a
            // 1. They are no real hashes of the content; the lookup tested here succeeds with
            // them.
            const QString blob = QStringLiteral("%1").arg(++n, 40, 10, QChar(u'0'));
            write(folder + QStringLiteral("/blobs/") + blob, bytes);
            // The target is relative to the folder that holds the link: from
            // snapshots/<revision>/, two steps up lead to the model's folder and from there into
            // blobs/.
            QFile::link(QStringLiteral("../../blobs/") + blob, snapshot + u'/' + file);
        } else {
            write(snapshot + u'/' + file, bytes);
        }
    }
    // Written without a trailing new line. This file ties the model to one snapshot: the lookup
    // reads the revision here and then opens the folder of that name.
    write(folder + QStringLiteral("/refs/main"), revision.toLatin1());
    return snapshot;
}

// Builds an environment of just the given variables. It starts empty rather than from the
// system's, so an HF_HOME set on the developer's machine cannot change a result.
QProcessEnvironment environment(std::initializer_list<std::pair<const char*, QString>> values)
{
    QProcessEnvironment result;
    for (const auto& [name, value] : values)
        result.insert(QString::fromLatin1(name), value);
    return result;
}

} // namespace

// Where speech models are looked up, which names are taken, and what a missing file reads like.
class TestHubCache : public QObject {
    Q_OBJECT
private slots:
    void root_data();
    void root();
    void names_data();
    void names();
    void snapshot_data();
    void snapshot();
    void missingFiles();
    void badRevision_data();
    void badRevision();
    void folder();
    void choice_data();
    void choice();
};

// The rows fix the order of precedence: HF_HUB_CACHE, then HF_HOME, then XDG_CACHE_HOME, then
// HOME. The first is used as it stands, while the others get a suffix: /hf becomes /hf/hub, and
// /xdg becomes /xdg/huggingface/hub.
void TestHubCache::root_data()
{
    QTest::addColumn<QProcessEnvironment>("variables");
    QTest::addColumn<QString>("root");

    const QString home = QStringLiteral("/home/ada");
    QTest::newRow("hub cache wins") << environment({{"HOME", home},
                                                    {"HF_HUB_CACHE", "/models/hub"},
                                                    {"HF_HOME", "/hf"},
                                                    {"XDG_CACHE_HOME", "/xdg"}})
                                    << QStringLiteral("/models/hub");
    QTest::newRow("hf home") << environment({{"HOME", home},
                                             {"HF_HOME", "/hf"},
                                             {"XDG_CACHE_HOME", "/xdg"}})
                             << QStringLiteral("/hf/hub");
    // A variable that is set but empty must fall through to the next one; taken literally, it
    // would give an empty path as the root.
    QTest::newRow("empty counts as unset")
        << environment({{"HOME", home}, {"HF_HUB_CACHE", ""}, {"HF_HOME", "/hf"}})
        << QStringLiteral("/hf/hub");
    QTest::newRow("xdg cache") << environment({{"HOME", home}, {"XDG_CACHE_HOME", "/xdg"}})
                               << QStringLiteral("/xdg/huggingface/hub");
    QTest::newRow("home") << environment({{"HOME", home}})
                          << QStringLiteral("/home/ada/.cache/huggingface/hub");
    // No shell expands the tilde in a value read from the environment, so the lookup has to do it
    // from HOME: ~/hf becomes /home/ada/hf, and then /hub is added.
    QTest::newRow("tilde") << environment({{"HOME", home}, {"HF_HOME", "~/hf"}})
                           << QStringLiteral("/home/ada/hf/hub");
}

void TestHubCache::root()
{
    QFETCH(QProcessEnvironment, variables);
    QFETCH(QString, root);
    QCOMPARE(hub::cacheRoot(variables), root);
}

// A name becomes part of a path, so the refused rows are mostly ones that could lead elsewhere or
// be ambiguous as a folder name.
void TestHubCache::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("taken");

    QTest::newRow("whisper") << QStringLiteral("openai/whisper-base") << true;
    QTest::newRow("dots and underscores") << QStringLiteral("Org_1/model.v2-x") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("no owner") << QStringLiteral("whisper-base") << false;
    QTest::newRow("two slashes") << QStringLiteral("openai/whisper/base") << false;
    QTest::newRow("parent") << QStringLiteral("../whisper") << false;
    QTest::newRow("parent inside") << QStringLiteral("openai/..") << false;
    // Two dots in a row are refused even inside a word, where they are no step to a parent folder;
    // the single dot of model.v2-x passes.
    QTest::newRow("dots inside") << QStringLiteral("openai/a..b") << false;
    QTest::newRow("absolute") << QStringLiteral("/etc/passwd") << false;
    QTest::newRow("leading dot") << QStringLiteral("openai/.hidden") << false;
    // Two hyphens stand for the slash in folder names. If they were allowed in a name, a--b/c and
    // a/b--c would both map to models--a--b--c.
    QTest::newRow("double hyphen") << QStringLiteral("a--b/c") << false;
    QTest::newRow("trailing hyphen") << QStringLiteral("openai/whisper-") << false;
    QTest::newRow("space") << QStringLiteral("open ai/whisper") << false;
    QTest::newRow("backslash") << QStringLiteral("openai/..\\x") << false;
    QTest::newRow("new line") << QStringLiteral("openai/whisper\nx") << false;
    // The part after the slash is 97 characters long, the whole name 104.
    QTest::newRow("too long") << QStringLiteral("openai/") + QString(97, u'a') << false;
}

// nameProblem() returns an empty string for a good name and otherwise a message, which must show a
// well-formed name as an example.
void TestHubCache::names()
{
    QFETCH(QString, name);
    QFETCH(bool, taken);
    const QString problem = hub::nameProblem(name);
    QCOMPARE(problem.isEmpty(), taken);
    if (!taken)
        QVERIFY2(problem.contains(QStringLiteral("openai/whisper-base")), qPrintable(problem));
    // A name that is refused is never looked up: no path is made from it.
    QTemporaryDir root;
    // The root is an empty folder, so a lookup that went ahead would report a model absent from
    // the cache. Getting the name's own problem back shows that the refusal came first. Names that
    // count as folders are left out, because locate() handles those by path.
    const Outcome<hub::Located> found = hub::locate(name, root.path(), {});
    if (!taken && !hub::isFolder(name))
        QCOMPARE(found.failure().description, problem);
}

void TestHubCache::snapshot_data()
{
    QTest::addColumn<bool>("linked");
    QTest::newRow("links into blobs") << true;
    QTest::newRow("plain files") << false;
}

// Both layouts must give the same answer: the snapshot folder itself, not the blobs behind its
// links.
void TestHubCache::snapshot()
{
    QFETCH(bool, linked);
    QTemporaryDir root;
    const QString snapshot = cached(root.path(), QStringLiteral("openai/whisper-tiny"), linked);
    // Another revision beside it is not the one refs/main names.
    QDir().mkpath(root.path() + QStringLiteral("/models--openai--whisper-tiny/snapshots/") +
                  QString(40, u'a'));

    const Outcome<hub::Located> found =
        hub::locate(QStringLiteral("openai/whisper-tiny"), root.path(), {});
    // The message argument may be evaluated even when the check passes, so failure() is asked for
    // only when there is one.
    QVERIFY2(found.ok(), qPrintable(found ? QString() : found.failure().description));
    QCOMPARE(found.value().folder, snapshot);
    QCOMPARE(found.value().revision, revision);

    // A valid name with nothing cached must fail with the exact command that would fetch it.
    const Outcome<hub::Located> other =
        hub::locate(QStringLiteral("openai/whisper-base"), root.path(), {});
    QVERIFY(!other);
    QVERIFY(other.failure().description.contains(QStringLiteral("is not in the model cache")));
    QVERIFY(other.failure().description.contains(
        QStringLiteral("murmurline --download-speech-model openai/whisper-base")));
}

// Makes three files unusable in three ways: a removed link, a link to a removed blob, and a folder
// in place of a file. Each must be reported by name.
void TestHubCache::missingFiles()
{
    QTemporaryDir root;
    const QString snapshot = cached(root.path(), QStringLiteral("openai/whisper-tiny"), true);
    QVERIFY(QFile::remove(snapshot + QStringLiteral("/vocab.json")));
    // A link whose blob is gone counts as missing, as the loader would find it.
    const QString target =
        QFileInfo(snapshot + QStringLiteral("/model.safetensors")).symLinkTarget();
    QVERIFY(QFile::remove(target));
    // A folder where a file belongs is not the file.
    QVERIFY(QFile::remove(snapshot + QStringLiteral("/merges.txt")));
    QVERIFY(QDir().mkpath(snapshot + QStringLiteral("/merges.txt")));

    // The expected order is not the order of removal above, where vocab.json went first. The
    // failure text below lists the files in this same order.
    QCOMPARE(hub::missingFiles(snapshot),
             (QStringList{QStringLiteral("model.safetensors"), QStringLiteral("vocab.json"),
                          QStringLiteral("merges.txt")}));
    const Outcome<hub::Located> found =
        hub::locate(QStringLiteral("openai/whisper-tiny"), root.path(), {});
    QVERIFY(!found);
    QVERIFY2(found.failure().description.contains(
                 QStringLiteral("lacks model.safetensors, vocab.json and merges.txt")),
             qPrintable(found.failure().description));
}

void TestHubCache::badRevision_data()
{
    QTest::addColumn<QByteArray>("ref");
    QTest::addColumn<QString>("said");
    QTest::newRow("none") << QByteArray() << QStringLiteral("has no readable refs/main");
    // Joined to snapshots/, this would climb past the model's folder and the cache root and end
    // beside the root, so the content has to be checked before a path is made from it.
    QTest::newRow("a path") << QByteArray("../../../elsewhere")
                            << QStringLiteral("not a commit id");
    QTest::newRow("a branch") << QByteArray("main") << QStringLiteral("not a commit id");
}

void TestHubCache::badRevision()
{
    QFETCH(QByteArray, ref);
    QFETCH(QString, said);
    QTemporaryDir root;
    cached(root.path(), QStringLiteral("openai/whisper-tiny"), true);
    const QString main = root.path() + QStringLiteral("/models--openai--whisper-tiny/refs/main");
    // The empty row means no refs/main at all, not an empty file.
    if (ref.isEmpty())
        QVERIFY(QFile::remove(main));
    else
        write(main, ref);
    const Outcome<hub::Located> found =
        hub::locate(QStringLiteral("openai/whisper-tiny"), root.path(), {});
    QVERIFY(!found);
    QVERIFY2(found.failure().description.contains(said), qPrintable(found.failure().description));
}

// The root given here, /nowhere, does not hold the model, so a success can only come from the path
// itself.
void TestHubCache::folder()
{
    QTemporaryDir root;
    const QString snapshot = cached(root.path(), QStringLiteral("openai/whisper-tiny"), false);

    // A folder is taken as it is, wherever it is, and checked all the same.
    const Outcome<hub::Located> found = hub::locate(snapshot, QStringLiteral("/nowhere"), {});
    QVERIFY(found.ok());
    QCOMPARE(found.value().folder, snapshot);
    // A plain folder has no refs/main to name a revision, so the field stays empty even though
    // this path happens to end in one.
    QVERIFY(found.value().revision.isEmpty());

    // HOME is the temporary folder, so ~/models--... points back into it. The trailing slash must
    // be gone from the result, which is compared with the bare snapshot path.
    const QProcessEnvironment home = environment({{"HOME", root.path()}});
    const QString relative =
        QStringLiteral("~/models--openai--whisper-tiny/snapshots/") + revision + u'/';
    QCOMPARE(hub::locate(relative, QStringLiteral("/nowhere"), home).value().folder, snapshot);

    QVERIFY(QFile::remove(snapshot + QStringLiteral("/tokenizer.json")));
    const Outcome<hub::Located> lacking = hub::locate(snapshot, QStringLiteral("/nowhere"), {});
    QVERIFY(!lacking);
    QCOMPARE(lacking.failure().description,
             QStringLiteral("The speech model folder in %1 lacks tokenizer.json.").arg(snapshot));

    const Outcome<hub::Located> absent =
        hub::locate(root.path() + QStringLiteral("/none"), QStringLiteral("/nowhere"), {});
    QVERIFY(absent.failure().description.contains(QStringLiteral("is not there")));
}

// A saved setting replaces only the built-in default; a model given by environment or command line
// stays. Origins travel as int and are cast back in choice().
void TestHubCache::choice_data()
{
    using Origin = hub::SpeechModelChoice::Origin;
    QTest::addColumn<QString>("given");
    QTest::addColumn<int>("origin");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("chosenOrigin");

    const QString fallback = QString::fromUtf16(hub::defaultSpeechModel);
    QTest::newRow("default") << fallback << int(Origin::Default) << QString() << fallback
                             << int(Origin::Default);
    // The value given is still the default, so the saved one wins and the origin changes with it
    // to Saved.
    QTest::newRow("saved") << fallback << int(Origin::Default)
                           << QStringLiteral("openai/whisper-tiny")
                           << QStringLiteral("openai/whisper-tiny") << int(Origin::Saved);
    QTest::newRow("environment wins over saved")
        << QStringLiteral("openai/whisper-small") << int(Origin::Environment)
        << QStringLiteral("openai/whisper-tiny") << QStringLiteral("openai/whisper-small")
        << int(Origin::Environment);
    QTest::newRow("command line wins over saved")
        << QStringLiteral("/models/whisper") << int(Origin::CommandLine)
        << QStringLiteral("openai/whisper-tiny") << QStringLiteral("/models/whisper")
        << int(Origin::CommandLine);
}

// Value and origin are compared separately, since a right value with a wrong origin would misstate
// where the choice came from.
void TestHubCache::choice()
{
    QFETCH(QString, given);
    QFETCH(int, origin);
    QFETCH(QString, saved);
    QFETCH(QString, value);
    QFETCH(int, chosenOrigin);
    const hub::SpeechModelChoice chosen =
        hub::chosen({given, hub::SpeechModelChoice::Origin(origin)}, saved);
    QCOMPARE(chosen.value, value);
    QCOMPARE(int(chosen.origin), chosenOrigin);
}

QTEST_GUILESS_MAIN(TestHubCache)
#include "test_hubcache.moc"
