/*
 * Checks the speech model settings end to end, from a choice or download request through to the
 * saved setting, the cache folder and the requests a local hub server received. Before each test a
 * fresh home folder, settings file and hub server are made, and settings() turns them into the
 * environment handed to SpeechModels. A test first puts the saved choice or the changed settings
 * in place and then constructs its own SpeechModels, since the starting choice comes from both.
 * Downloads advance in the event loop, so their ends are waited for, while refusals are checked
 * straight after the call.
 */
#include "listening/hub/cache.h"
#include "session/speechmodels.h"
#include "support/hubserver.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The one model the hub server is set up with; the other names in the tests are chosen, listed,
// refused or have their download cancelled.
const QString tiny = QStringLiteral("openai/whisper-tiny");
const QString weights = QStringLiteral("model.safetensors");
const QString revision = QStringLiteral("89abcdef0123456789abcdef0123456789abcdef");

// Finds a model's row by its exact name. The map is a copy taken at the time of the call, so a
// test has to ask again to see a later state. A name that is not listed gives an empty map, whose
// values read as false, 0 or an empty string.
QVariantMap row(const SpeechModels& models, const QString& name)
{
    for (const QVariant& entry : models.models())
        if (entry.toMap().value(QStringLiteral("name")).toString() == name)
            return entry.toMap();
    return {};
}

} // namespace

// The speech section of Model Settings against a stand-in for the hub: what it lists, a download
// with its progress, cancelled and resumed, the free-space check, a folder of one's own, and a
// choice fixed by the command line, and when the window offers a model.
class TestSpeechModels : public QObject {
    Q_OBJECT
private slots:
    void init();
    void listing();
    void labels_data();
    void labels();
    void downloadAndUse();
    void cancelAndResume();
    void freeSpace();
    void folder();
    void fixedChoice();
    void offerWhen_data();
    void offerWhen();

private:
    SpeechModels::Settings settings() const;

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<HubServer> m_hub;
    std::unique_ptr<SettingsFile> m_file;
    // Bytes of all files the hub server holds for the model, which is the size the list must show
    // once they are downloaded.
    qint64 m_total = 0;
};

// Qt Test runs this before each test function and before each row of a data-driven one, so no
// saved choice, cached file or recorded request carries over. The SpeechModels of a test is a
// local variable and is gone before the settings file it was given is replaced here.
void TestSpeechModels::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_file = std::make_unique<SettingsFile>(m_home->path() + QStringLiteral("/Murmurline.conf"));
    m_hub = std::make_unique<HubServer>(tiny, revision);
    QVERIFY(m_hub->start());
    m_total = 0;
    for (const QString& file : hub::modelFiles()) {
        // The weights are 2 * 1024 * 1024 + 3 = 2097155 bytes, and the other files are a few dozen
        // bytes each. Progress is therefore almost wholly that of the weights, which gives
        // cancelAndResume() a long enough stretch to stop in. The small files carry their own
        // names, so their contents differ from each other.
        const QByteArray bytes = file == weights ? QByteArray(2 * 1024 * 1024 + 3, 'w')
                                                 : "{\"name\": \"" + file.toUtf8() + "\"}";
        m_hub->add(file, bytes, file == weights);
        m_total += bytes.size();
    }
}

// Needs init() to have run, for the home folder and the hub's endpoint. The environment starts out
// empty instead of copying the process's own, so variables set on the machine running the tests do
// not reach SpeechModels through it. HOME is what a leading ~/ stands for in folder().
SpeechModels::Settings TestSpeechModels::settings() const
{
    SpeechModels::Settings result;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), m_home->path());
    environment.insert(QStringLiteral("HF_HUB_CACHE"), m_home->path() + QStringLiteral("/hub"));
    environment.insert(QStringLiteral("HF_ENDPOINT"), m_hub->endpoint());
    result.environment = environment;
    return result;
}

void TestSpeechModels::listing()
{
    const SpeechModels models(settings(), *m_file);
    QCOMPARE(models.models().size(), 3);
    for (const SpeechModels::Offered& offered : SpeechModels::offered()) {
        const QVariantMap entry = row(models, QString::fromUtf16(offered.name));
        // With an empty cache the size comes from the built-in table; downloadAndUse() shows it
        // giving way to the real one.
        QCOMPARE(entry.value(QStringLiteral("size")).toLongLong(), offered.size);
        QVERIFY(!entry.value(QStringLiteral("installed")).toBool());
        QVERIFY(entry.value(QStringLiteral("fetchable")).toBool());
    }
    QCOMPARE(row(models, QStringLiteral("openai/whisper-small")).value(QStringLiteral("sizeText")),
             QStringLiteral("971.0 MB"));
    // Nothing chosen: the default, which is not there yet; and nothing was asked of the hub.
    QCOMPARE(models.current(), QString::fromUtf16(hub::defaultSpeechModel));
    QVERIFY(row(models, models.current()).value(QStringLiteral("inUse")).toBool());
    QCOMPARE(row(models, models.current()).value(QStringLiteral("state")),
             QStringLiteral("chosen, not downloaded yet"));
    QCOMPARE(models.currentProblem(),
             QStringLiteral("It is not downloaded yet; until it is, "
                            "Murmurline listens with PocketSphinx alone."));
    QVERIFY(models.folder().isEmpty());
    QVERIFY(m_hub->requests().isEmpty());
}

// A name from the offered list gets its short label, and another hub name is kept whole in
// parentheses. A plain folder is known by its last part. A snapshot path is first turned back into
// the hub name, so models--openai--whisper-base becomes openai/whisper-base and then "Whisper
// base", while models--someone--whisper-ours becomes someone/whisper-ours and stays in
// parentheses.
void TestSpeechModels::labels_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("label");
    QTest::newRow("offered") << QStringLiteral("openai/whisper-tiny")
                             << QStringLiteral("Whisper tiny");
    QTest::newRow("other hub name") << QStringLiteral("distil-whisper/distil-small.en")
                                    << QStringLiteral("Whisper (distil-whisper/distil-small.en)");
    QTest::newRow("folder") << QStringLiteral("/home/someone/models/whisper-ours")
                            << QStringLiteral("Whisper (whisper-ours)");
    QTest::newRow("hub snapshot")
        << QStringLiteral("/home/someone/.cache/huggingface/hub/models--openai--whisper-base/"
                          "snapshots/169d4a4341b33bc18d8881c4b69c2e104e1cc0af")
        << QStringLiteral("Whisper base");
    QTest::newRow("other snapshot")
        << QStringLiteral("/hub/models--someone--whisper-ours/snapshots/0123abcd")
        << QStringLiteral("Whisper (someone/whisper-ours)");
    QTest::newRow("nothing") << QString() << QStringLiteral("Whisper");
}

// The footer names the model that hears the final texts.
void TestSpeechModels::labels()
{
    QFETCH(QString, model);
    QFETCH(QString, label);
    QCOMPARE(SpeechModels::label(model), label);
}

void TestSpeechModels::downloadAndUse()
{
    // Another model is chosen, so the one fetched here is used only once the user takes it.
    QVERIFY(hub::storeSpeechModel(*m_file, QStringLiteral("openai/whisper-base")));
    SpeechModels models(settings(), *m_file);
    QSignalSpy chosen(&models, &SpeechModels::chosen);
    double seen = 0;
    QString shown;
    connect(&models, &SpeechModels::downloadChanged, this, [&] {
        // The highest fraction and the last text that was not empty are kept, so the checks below
        // do not depend on what the two hold once the download has ended.
        seen = std::max(seen, models.fraction());
        if (!models.progressText().isEmpty())
            shown = models.progressText();
    });
    models.download(tiny);
    // The state changes inside download() itself, before the event loop runs, so a view can show
    // it at once.
    QVERIFY(models.downloading());
    QCOMPARE(models.downloadName(), tiny);
    // While one download runs the other models cannot be fetched, although this one is not
    // installed either.
    QVERIFY(!row(models, QStringLiteral("openai/whisper-base"))
                 .value(QStringLiteral("fetchable"))
                 .toBool());
    QTRY_VERIFY_WITH_TIMEOUT(!models.downloading(), 30000);
    QVERIFY2(models.problem().isEmpty(), qPrintable(models.problem()));
    QCOMPARE(models.note(), tiny + QStringLiteral(" is downloaded and checked."));
    QCOMPARE(seen, 1.0);
    QVERIFY2(shown.contains(QStringLiteral(" of ")), qPrintable(shown));

    // Listed with the hub's own size now, ready to use, and used once chosen.
    const QVariantMap entry = row(models, tiny);
    QVERIFY(entry.value(QStringLiteral("installed")).toBool());
    // The table's size for this model is 155.1 MB, but the hub server's files come to little more
    // than 2 MB, so this passes only if the row now shows the real figure.
    QCOMPARE(entry.value(QStringLiteral("size")).toLongLong(), m_total);
    QVERIFY(entry.value(QStringLiteral("usable")).toBool());
    // Finishing a download does not announce a model by itself; use() does.
    QVERIFY(chosen.isEmpty());
    QVERIFY(models.use(tiny));
    QCOMPARE(models.current(), tiny);
    QCOMPARE(m_file->value(QStringLiteral("speech/model")).toString(), tiny);
    QCOMPARE(chosen.size(), 1);
    // The signal carries the local folder of the model, while the settings file keeps its hub
    // name.
    QCOMPARE(chosen.first().first().toString(),
             hub::locate(tiny, m_home->path() + QStringLiteral("/hub"), {}).value().folder);
    QCOMPARE(row(models, tiny).value(QStringLiteral("state")), QStringLiteral("in use"));

    // A model that is not there cannot be chosen.
    QVERIFY(!models.use(QStringLiteral("openai/whisper-small")));
    QVERIFY(models.problem().contains(QStringLiteral("is not in the model cache")));
    QCOMPARE(models.current(), tiny);
}

void TestSpeechModels::cancelAndResume()
{
    QVERIFY(hub::storeSpeechModel(*m_file, QStringLiteral("openai/whisper-base")));
    // The hold comes at 524288 of 2097155 bytes, about 0.25 of the whole. That is past the 0.1
    // awaited below and well short of the end, so the cancel falls in the middle of the weights.
    m_hub->holdAfter(weights, 512 * 1024);
    SpeechModels models(settings(), *m_file);
    models.download(tiny);
    QTRY_VERIFY_WITH_TIMEOUT(models.fraction() > 0.1, 30000);
    models.cancel();
    // The download may end only after cancel() has returned, so its end is awaited before the note
    // and the row are read.
    QTRY_VERIFY(!models.downloading());
    // A cancel the user asked for is told as a note and leaves the problem text empty.
    QVERIFY2(models.note().contains(QStringLiteral("was cancelled")), qPrintable(models.note()));
    QVERIFY(models.problem().isEmpty());
    // Taken before the second download, this copy still holds the number of bytes kept when the
    // range is checked at the end.
    const QVariantMap held = row(models, tiny);
    QVERIFY(!held.value(QStringLiteral("installed")).toBool());
    QVERIFY(held.value(QStringLiteral("kept")).toLongLong() > 0);
    QVERIFY2(
        held.value(QStringLiteral("state")).toString().endsWith(QStringLiteral("kept, resumes")),
        qPrintable(held.value(QStringLiteral("state")).toString()));

    models.download(tiny);
    QTRY_VERIFY_WITH_TIMEOUT(!models.downloading(), 30000);
    QVERIFY2(models.problem().isEmpty(), qPrintable(models.problem()));
    QVERIFY(row(models, tiny).value(QStringLiteral("installed")).toBool());
    const QList<HubServer::Request> asked = m_hub->requestsFor(weights);
    // The last request for the weights belongs to the resumed download. It must ask for everything
    // from the first byte not yet held: with 524288 bytes kept, the header is "bytes=524288-".
    QCOMPARE(asked.last().headers.value("range"),
             "bytes=" + QByteArray::number(held.value(QStringLiteral("kept")).toLongLong()) + '-');
}

void TestSpeechModels::freeSpace()
{
    SpeechModels::Settings cramped = settings();
    QString asked;
    // Replaces the disk query, so the outcome does not depend on the machine, and records which
    // folder was asked about.
    cramped.freeSpace = [&](const QString& folder) {
        asked = folder;
        return qint64(999);
    };
    SpeechModels models(cramped, *m_file);
    models.download(tiny);
    // No waiting here: the refusal comes within download(), before a request is sent. The 155.1 MB
    // in the message is thus the table's figure and not the size of the hub server's files.
    QVERIFY(!models.downloading());
    QCOMPARE(
        models.problem(),
        QStringLiteral("There is not enough free space for openai/whisper-tiny: it needs 155.1 "
                       "MB, and 999 bytes are free in %1/hub. Free some space, or set "
                       "HF_HUB_CACHE to a folder on a larger disk.")
            .arg(m_home->path()));
    // The cache's folder is not made yet; the disk it will be on is the one asked about.
    QCOMPARE(asked, m_home->path());
    QVERIFY(m_hub->requests().isEmpty());
}

void TestSpeechModels::folder()
{
    SpeechModels models(settings(), *m_file);
    // A relative path would depend on the folder the program was started in, so it is refused
    // before any file is looked for.
    QVERIFY(!models.useFolder(QStringLiteral("models/whisper")));
    QCOMPARE(models.problem(),
             QStringLiteral("Give the model folder's full path, starting with / or ~/."));

    const QString folder = m_home->path() + QStringLiteral("/mine");
    QVERIFY(QDir().mkpath(folder));
    // The files are left empty, and the folder is accepted below once vocab.json is there too: the
    // check is for the files' presence, not their contents.
    for (const QString& file : hub::modelFiles()) {
        if (file == QStringLiteral("vocab.json"))
            continue;
        QFile made(folder + u'/' + file);
        QVERIFY(made.open(QIODevice::WriteOnly));
    }
    QVERIFY(!models.useFolder(QStringLiteral("~/mine")));
    QVERIFY2(models.problem().endsWith(QStringLiteral("lacks vocab.json.")),
             qPrintable(models.problem()));
    // A refused folder must not reach the settings file.
    QVERIFY(!m_file->value(QStringLiteral("speech/model")).isValid());

    QFile vocabulary(folder + QStringLiteral("/vocab.json"));
    QVERIFY(vocabulary.open(QIODevice::WriteOnly));
    vocabulary.close();
    QVERIFY(!models.useFolderUrl(QUrl(QStringLiteral("https://example.com/mine"))));
    QCOMPARE(models.problem(), QStringLiteral("Choose a folder on this computer."));
    // As the file dialog gives it.
    QVERIFY(models.useFolderUrl(QUrl::fromLocalFile(folder)));
    // The same folder in another spelling: ~ is replaced by HOME and the slash at the end is
    // dropped, so the saved value equals the plain path.
    QVERIFY(models.useFolder(QStringLiteral("~/mine/")));
    // Saved as its full path, so that it means the same wherever Murmurline starts.
    QCOMPARE(m_file->value(QStringLiteral("speech/model")).toString(), folder);
    QCOMPARE(models.current(), folder);
    QCOMPARE(models.folder(), folder);
    QVERIFY(models.currentProblem().isEmpty());
}

void TestSpeechModels::fixedChoice()
{
    SpeechModels::Settings given = settings();
    given.given = {QStringLiteral("openai/whisper-small"),
                   hub::SpeechModelChoice::Origin::CommandLine};
    // Saved before SpeechModels is made, so that both choices exist and the one from the command
    // line has to win.
    QVERIFY(m_file->setValue(QStringLiteral("speech/model"), tiny));
    SpeechModels models(given, *m_file);
    QCOMPARE(models.current(), QStringLiteral("openai/whisper-small"));
    QVERIFY(models.fixed().startsWith(QStringLiteral("Set by --speech-model on the command line")));
    QVERIFY(!models.use(tiny));
    QCOMPARE(models.problem(), models.fixed());
    // The refused use() leaves the saved choice as it was, and the command line's model is not
    // written over it.
    QCOMPARE(m_file->value(QStringLiteral("speech/model")).toString(), tiny);
}

void TestSpeechModels::offerWhen_data()
{
    using Origin = hub::SpeechModelChoice::Origin;
    QTest::addColumn<QString>("value");
    QTest::addColumn<Origin>("origin");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<QString>("says");
    QTest::newRow("default") << QString::fromUtf16(hub::defaultSpeechModel) << Origin::Default
                             << true << QStringLiteral("Whisper tiny is a download of 155.1 MB");
    // A saved choice is offered with its own figures and size.
    QTest::newRow("saved base") << QStringLiteral("openai/whisper-base") << Origin::Saved << true
                                << QStringLiteral("Whisper base got 3 to 7 words in 100 wrong");
    // Not measured: the default's figures, named as such, and its own size.
    QTest::newRow("saved small")
        << QStringLiteral("openai/whisper-small") << Origin::Saved << true
        << QStringLiteral("Whisper tiny got 4 to 11 words in 100 wrong, where the built-in "
                          "PocketSphinx, which it listens with until then, gets 38 to 46. "
                          "Whisper small is a download of 971.0 MB");
    // Whoever set the model on the command line or chose a folder knows what they want.
    QTest::newRow("command line") << tiny << Origin::CommandLine << false << QString();
    QTest::newRow("environment") << tiny << Origin::Environment << false << QString();
    QTest::newRow("folder") << QStringLiteral("/nowhere/whisper") << Origin::Saved << false
                            << QString();
}

void TestSpeechModels::offerWhen()
{
    using Origin = hub::SpeechModelChoice::Origin;
    QFETCH(QString, value);
    QFETCH(Origin, origin);
    QFETCH(bool, offered);
    QFETCH(QString, says);
    SpeechModels::Settings given = settings();
    // A saved choice travels through the settings file, one from the command line or environment
    // through the settings. The default row sets neither, so its value is only there to name the
    // model.
    if (origin == Origin::Saved)
        QVERIFY(hub::storeSpeechModel(*m_file, value));
    else if (origin != Origin::Default)
        given.given = {value, origin};
    SpeechModels models(given, *m_file);
    QCOMPARE(models.offering(), offered);
    if (offered)
        QVERIFY2(models.offer().contains(says), qPrintable(models.offer()));
    // Making the object and reading the offer records nothing; only taking it does.
    QVERIFY(!m_file->value(QStringLiteral("speech/offered")).isValid());

    // Taken, the offer goes for good, whatever becomes of the download.
    if (offered) {
        QSignalSpy changed(&models, &SpeechModels::offerChanged);
        models.acceptOffer();
        QVERIFY(!models.offering());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(m_file->value(QStringLiteral("speech/offered")).toBool(), true);
        // Accepting starts the download, which is cancelled at once: the offer must stay away even
        // though no model arrived.
        models.cancel();
        QTRY_VERIFY(!models.downloading());
        // A second object on the same settings file acts as the next start of the program, so the
        // answer has to come from what was saved.
        QVERIFY(!SpeechModels(given, *m_file).offering());
    }
}

// No window is needed, but the downloads and the timed waits need the event loop of a core
// application.
QTEST_GUILESS_MAIN(TestSpeechModels)
#include "test_speechmodels.moc"
