#include "sphinxfixture.h"
#include "support/voice.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// Decoders loaded ahead of time: for the installed locales once listening prepares them, handed
// out to every recognizer of the model, to two listeners, with a damaged model, pruned to the
// taken locales, and a service gone while one loads.
class TestPreloading : public SphinxFixture {
    Q_OBJECT
private slots:
    void installed_data();
    void installed();
    void nothingLoadedAheadBeforeListening();
    void handedOut();
    void twoListeners();
    void damagedModelLoadedAhead();
    void onlyTakenLocalesStayLoaded();
    void destroyedWhileLoading();
};

void TestPreloading::installed_data()
{
    QTest::addColumn<QStringList>("folders"); // locale folders made in a model folder
    QTest::addColumn<QStringList>("locales");

    QTest::newRow("Debian's only") << QStringList{} << QStringList{"en-US"};
    QTest::newRow("folders by either name")
        << QStringList{"en-GB", "en-au"} << QStringList{"en-AU", "en-GB", "en-US"};
    QTest::newRow("no locale, no model") << QStringList{"models", "en-NZ!"} << QStringList{"en-US"};
    QTest::newRow("a folder's en-US once") << QStringList{"en-us"} << QStringList{"en-US"};
}

void TestPreloading::installed()
{
    QFETCH(QStringList, folders);
    QFETCH(QStringList, locales);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    for (QString name : folders) {
        const bool incomplete = name.endsWith('!');
        name.remove('!');
        QVERIFY(linkModel(folder.path(), name, !incomplete));
    }
    Sphinx sphinx({folder.path()});
    QStringList found = sphinx.installed();
    found.sort();
    QCOMPARE(found, locales);
    for (const QString& locale : found)
        QVERIFY(sphinx.recognizer(locale));
}

void TestPreloading::nothingLoadedAheadBeforeListening()
{
    // A user who never listens keeps no model in memory: nothing is loaded until a recognizer
    // needs its model, which it then loads itself, and nothing is loaded besides.
    Sphinx sphinx;
    const auto recognizer = sphinx.recognizer("en-US");
    QVERIFY(recognizer);
    QVERIFY(!sphinx.preloaded("en-US"));
    QCOMPARE(sphinx.loads().total(), 0);
    QVERIFY(recognizer->isAvailable());
    QCOMPARE(sphinx.loads().ahead, 0);
    QCOMPARE(sphinx.loads().onDemand, 1);
    // Kept for the next recognizer of the model instead of loaded again.
    QVERIFY(sphinx.preloaded("en-US"));
    QVERIFY(sphinx.recognizer("en-US")->isAvailable());
    QCOMPARE(sphinx.loads().total(), 1);
}

void TestPreloading::handedOut()
{
    Sphinx sphinx;
    QVERIFY(prepare(sphinx));
    QVERIFY(sphinx.preloaded("en-US")); // loaded by the time the answer came
    QCOMPARE(sphinx.loads().ahead, 1);

    // The recognizer takes the loaded decoder instead of loading the model again, and so does
    // the next one: the model is in memory once.
    const auto first = std::dynamic_pointer_cast<SphinxRecognizer>(sphinx.recognizer("en-US"));
    QVERIFY(first && first->isAvailable());
    QVERIFY(first->loadError().isEmpty());
    QVERIFY(first->decoderId() != 0);
    const auto second = std::dynamic_pointer_cast<SphinxRecognizer>(sphinx.recognizer("en-US"));
    QVERIFY(second && second->isAvailable());
    QCOMPARE(second->decoderId(), first->decoderId());
    QVERIFY(sphinx.preloaded("en-US"));
    QCOMPARE(sphinx.loads().ahead, 1);
    QCOMPARE(sphinx.loads().onDemand, 0);

    // A decoder loaded on the other thread recognizes speech like any other.
    Reports reports;
    const auto speech = voice::speak("What happens if we need to cancel?");
    const auto task = second->recognize(
        requestWith(voice::silence(0.3) + speech + voice::silence(1.5)), reports.handler());
    QTRY_VERIFY_WITH_TIMEOUT(reports.ended(), 20000);
    const auto last = reports.all().back();
    QVERIFY(last.result && last.result->isFinal);
    QVERIFY2(last.result->text.toLower().contains("cancel"), qPrintable(last.result->text));
}

void TestPreloading::twoListeners()
{
    // Listening sessions one after the other: each Listener's recognizer uses the one decoder
    // loaded ahead of time, none loaded during the recognizer choice, none loaded again.
    Sphinx sphinx;
    const auto first = chosenBy(sphinx);
    QVERIFY(first);
    QCOMPARE(first->locale(), QStringLiteral("en-US"));

    const auto second = chosenBy(sphinx);
    QVERIFY(second);
    QVERIFY(first->decoderId() != 0);
    QCOMPARE(second->decoderId(), first->decoderId());
    QCOMPARE(sphinx.loads().onDemand, 0);
    QCOMPARE(sphinx.loads().ahead, 1);
}

void TestPreloading::damagedModelLoadedAhead()
{
    // A model that fails to load ahead of time is unavailable, with its reason, as one loaded
    // on demand; the other locales are not held up by it.
    QTemporaryDir folder;
    QVERIFY(makeBrokenModel(folder.path(), "en-AU"));
    Sphinx sphinx({folder.path()});
    QVERIFY(prepare(sphinx));
    QVERIFY(!sphinx.preloaded("en-AU"));
    QVERIFY(sphinx.preloaded("en-US"));

    const auto broken = std::dynamic_pointer_cast<SphinxRecognizer>(sphinx.recognizer("en-AU"));
    QVERIFY(broken);
    QVERIFY(!broken->isAvailable());
    QVERIFY(broken->loadError().contains("damaged"));
    QCOMPARE(broken->decoderId(), quintptr(0));
    const auto working = sphinx.recognizer("en-US");
    QVERIFY(working && working->isAvailable());
    QCOMPARE(sphinx.loads().onDemand, 0);
}

void TestPreloading::onlyTakenLocalesStayLoaded()
{
    // Before any listening every installed locale is loaded ahead; once recognizers have used
    // decoders, the next session keeps only their locales loaded, without loading them again.
    // en-GB gets a dictionary file of its own, so that it is a model of its own.
    QTemporaryDir folder;
    QVERIFY(linkModel(folder.path(), "en-GB", false));
    QVERIFY(
        QFile::copy(usModel + "/cmudict-en-us.dict", folder.filePath("en-GB/cmudict-en-gb.dict")));
    Sphinx sphinx({folder.path()});
    QVERIFY(prepare(sphinx));
    QVERIFY(sphinx.preloaded("en-GB"));
    QVERIFY(sphinx.preloaded("en-US"));

    const auto chosen = sphinx.recognizer("en-GB");
    QVERIFY(chosen && chosen->isAvailable());
    QVERIFY(sphinx.recognizer("en-US")); // made, as the choice does, but never asked
    QVERIFY(prepare(sphinx));
    QVERIFY(sphinx.preloaded("en-GB"));
    QVERIFY(!sphinx.preloaded("en-US"));
    QCOMPARE(sphinx.loads().ahead, 2); // en-GB and en-US, once each
    QCOMPARE(sphinx.loads().onDemand, 0);

    // A locale asked for later is loaded for it and kept from then on.
    const auto other = sphinx.recognizer("en-US");
    QVERIFY(other && other->isAvailable());
    QCOMPARE(sphinx.loads().onDemand, 1);
    QVERIFY(prepare(sphinx));
    QVERIFY(sphinx.preloaded("en-US"));
    QVERIFY(sphinx.preloaded("en-GB"));
    QCOMPARE(sphinx.loads().total(), 3);
}

void TestPreloading::destroyedWhileLoading()
{
    // The service goes away while a model loads ahead of time, with a preparation open and a
    // task waiting for that model: it waits for the load, frees it, and everyone else carries on.
    const auto speech = voice::speak("What happens if we need to cancel?");
    auto sphinx = std::make_unique<Sphinx>();
    auto answered = std::make_shared<bool>(false);
    startPreparing(*sphinx, answered);
    const auto recognizer = sphinx->recognizer("en-US");
    QVERIFY(recognizer);
    Reports reports;
    const auto task = recognizer->recognize(
        requestWith(voice::silence(0.3) + speech + voice::silence(1.5)), reports.handler());
    QVERIFY(!*answered);
    sphinx.reset();

    QTRY_VERIFY_WITH_TIMEOUT(*answered, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(reports.ended(), 60000);
    const auto last = reports.all().back();
    QVERIFY(last.result && last.result->isFinal);
    QVERIFY2(last.result->text.toLower().contains("cancel"), qPrintable(last.result->text));
    QVERIFY(recognizer->isAvailable());
}

QTEST_GUILESS_MAIN(TestPreloading)
#include "test_preloading.moc"
