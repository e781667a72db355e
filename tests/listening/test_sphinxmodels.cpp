/*
 * Builds model folders in temporary directories, hands them to a Sphinx object directly or through
 * an environment variable, and checks which locales then give a recognizer. The locale table
 * drives one test that compares the model lookup with the recognizer lookup. The remaining tests
 * follow a model that is found but fails to load, and a load that finishes only once the event
 * loop runs.
 */
#include "sphinxfixture.h"
#include "support/voice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// PocketSphinx models: the locales found in model folders and the environment, a broken model,
// and preparing them.
class TestSphinxModels : public SphinxFixture {
    Q_OBJECT
private slots:
    void locales_data();
    void locales();
    void environment();
    void brokenModel();
    void preparation();
};

void TestSphinxModels::locales_data()
{
    QTest::addColumn<QStringList>("installed"); // locale folders made in a model folder
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("found");
    QTest::addColumn<bool>("fromFolder");

    QTest::newRow("en-US is Debian's") << QStringList{} << "en-US" << true << false;
    QTest::newRow("no en-GB without a folder") << QStringList{} << "en-GB" << false << false;
    QTest::newRow("no en-AU without a folder") << QStringList{} << "en-AU" << false << false;
    QTest::newRow("en-GB from a folder") << QStringList{"en-GB"} << "en-GB" << true << true;
    QTest::newRow("lower-case folder name") << QStringList{"en-au"} << "en-AU" << true << true;
    QTest::newRow("folder replaces Debian's") << QStringList{"en-US"} << "en-US" << true << true;
    QTest::newRow("another locale's folder") << QStringList{"en-GB"} << "en-AU" << false << false;
    QTest::newRow("incomplete model") << QStringList{"en-GB!"} << "en-GB" << false << false;
}

void TestSphinxModels::locales()
{
    QFETCH(QStringList, installed);
    QFETCH(QString, locale);
    QFETCH(bool, found);
    QFETCH(bool, fromFolder);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    for (QString name : installed) {
        // A trailing "!" in the table marks a folder to be left incomplete: "en-GB!" becomes the
        // name "en-GB" with false as the last argument of linkModel.
        const bool incomplete = name.endsWith('!');
        name.remove('!');
        QVERIFY(linkModel(folder.path(), name, !incomplete));
    }
    Sphinx sphinx({folder.path()});
    const auto model = sphinx.model(locale);
    QCOMPARE(model.has_value(), found);
    const auto recognizer = sphinx.recognizer(locale);
    QCOMPARE(recognizer != nullptr, found);
    // Without a model the optional is empty and the recognizer null, so the checks below must not
    // run.
    if (!found)
        return;
    // The path tells which copy won: en-US is found with or without a folder, but only a folder's
    // copy starts with the temporary path.
    QCOMPARE(model->acoustic.startsWith(folder.path()), fromFolder);
    QVERIFY(model->language.endsWith(".lm.bin"));
    QVERIFY(!model->language.contains("-phone")); // not the phonetic model beside it
    QVERIFY(model->dictionary.endsWith(".dict"));
    QCOMPARE(recognizer->locale(), locale);
}

void TestSphinxModels::environment()
{
    QTemporaryDir first;
    QTemporaryDir second;
    QVERIFY(linkModel(second.path(), "en-GB"));
    // The doubled colon leaves an empty entry between the two paths, which must be dropped while
    // the order is kept. The first folder holds no models, so finding en-GB also shows that the
    // search goes on to the second.
    qputenv("MURMURLINE_SPEECH_MODELS", (first.path() + "::" + second.path()).toUtf8());
    QCOMPARE(Sphinx::foldersFromEnvironment(), (QStringList{first.path(), second.path()}));
    Sphinx sphinx;
    QVERIFY(sphinx.recognizer("en-GB"));
    QVERIFY(!sphinx.recognizer("en-AU"));
    qunsetenv("MURMURLINE_SPEECH_MODELS");
    QVERIFY(Sphinx::foldersFromEnvironment().isEmpty());
    QVERIFY(!Sphinx().recognizer("en-GB"));
}

void TestSphinxModels::brokenModel()
{
    // Every file is there, but the acoustic model is empty: installed, yet not available.
    QTemporaryDir folder;
    const QDir model(folder.filePath("en-AU"));
    QVERIFY(model.mkpath("en-au"));
    for (const char* name : {"mdef", "means", "variances", "transition_matrices", "sendump"}) {
        QFile file(model.filePath(QStringLiteral("en-au/") + name));
        // Opening for writing creates the file with zero bytes, and the destructor closes it at
        // the end of each turn.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFile::link(usModel + "/en-us.lm.bin", model.filePath("en-au.lm.bin")));
    QVERIFY(QFile::link(usModel + "/cmudict-en-us.dict", model.filePath("cmudict-en-au.dict")));

    Sphinx sphinx({folder.path()});
    // The cast gives null for a missing recognizer and for one of another type, so the next check
    // covers both.
    const auto recognizer = std::dynamic_pointer_cast<SphinxRecognizer>(sphinx.recognizer("en-AU"));
    QVERIFY(recognizer);
    QVERIFY(!recognizer->isAvailable());
    QVERIFY(!recognizer->loadError().isEmpty());

    Reports reports;
    const auto task = recognizer->recognize(requestWith(voice::silence(0.5)), reports.handler());
    QTRY_VERIFY_WITH_TIMEOUT(reports.ended(), 10000);
    const auto entries = reports.all();
    // The load failure reaches the task as a single error, with the same text as loadError().
    QCOMPARE(entries.size(), 1u);
    QVERIFY(entries[0].error);
    QCOMPARE(entries[0].error->kind, SpeechError::modelFailed);
    QCOMPARE(entries[0].error->description, recognizer->loadError());
}

void TestSphinxModels::preparation()
{
    Sphinx sphinx;
    bool prepared = false;
    // The coroutine uses the closure and its captured references after it suspends, so both must
    // live until it finishes; the wait below keeps them in scope.
    auto prepare = [&]() -> QCoro::Task<> {
        co_await sphinx.prepare();
        prepared = true;
    };
    // A QCoro task starts at once and runs to its first suspension, and dropping the returned task
    // does not stop it.
    prepare();
    QVERIFY(!prepared);                        // later, on the main thread
    QTRY_VERIFY_WITH_TIMEOUT(prepared, 60000); // once the model has loaded
    QVERIFY(sphinx.preloaded(QStringLiteral("en-US")));
}

QTEST_GUILESS_MAIN(TestSphinxModels)
#include "test_sphinxmodels.moc"
