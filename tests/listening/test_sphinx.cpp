#include "listening/listener.h"
#include "listening/sphinx/sphinx.h"
#include "support/voice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <mutex>

namespace {

// What a task reported, written by its worker thread and read by the test.
struct Reports {
    struct Entry {
        std::optional<Recognition> result;
        std::optional<Failure> error;
    };
    mutable std::mutex mutex;
    std::vector<Entry> entries;

    ResultHandler handler()
    {
        return [this](std::optional<Recognition> result, std::optional<Failure> error) {
            std::lock_guard lock(mutex);
            entries.push_back({std::move(result), std::move(error)});
        };
    }
    std::vector<Entry> all() const
    {
        std::lock_guard lock(mutex);
        return entries;
    }
    std::size_t size() const
    {
        std::lock_guard lock(mutex);
        return entries.size();
    }
    // True once a final result or an error came.
    bool ended() const
    {
        std::lock_guard lock(mutex);
        for (const Entry& entry : entries) {
            if (entry.error || (entry.result && entry.result->isFinal))
                return true;
        }
        return false;
    }
};

std::shared_ptr<Request> requestWith(const QVector<qint16>& samples, bool partials = true)
{
    auto request = std::make_shared<Request>();
    request->requiresOnDeviceRecognition = true;
    request->shouldReportPartialResults = partials;
    request->append(Chunk{samples});
    return request;
}

const QString usModel = Sphinx::systemFolder() + QStringLiteral("/en-us");

// Makes `folder`/`name` a model folder laid out as Debian's, from links to the US model.
bool linkModel(const QString& folder, const QString& name, bool withDictionary = true)
{
    QDir root(folder);
    if (!root.mkpath(name))
        return false;
    const QString lower = name.toLower();
    const QDir target(root.filePath(name));
    bool ok = QFile::link(usModel + "/en-us", target.filePath(lower)) &&
              QFile::link(usModel + "/en-us.lm.bin", target.filePath(lower + ".lm.bin"));
    if (withDictionary)
        ok = ok && QFile::link(usModel + "/cmudict-en-us.dict",
                               target.filePath("cmudict-" + lower + ".dict"));
    return ok;
}

// A model folder for `name` whose files are all there but whose acoustic model is empty.
bool makeBrokenModel(const QString& folder, const QString& name)
{
    const QString lower = name.toLower();
    const QDir model(QDir(folder).filePath(name));
    if (!model.mkpath(lower))
        return false;
    for (const char* file : {"mdef", "means", "variances", "transition_matrices", "sendump"}) {
        QFile empty(model.filePath(lower + '/' + file));
        if (!empty.open(QIODevice::WriteOnly))
            return false;
    }
    return QFile::link(usModel + "/en-us.lm.bin", model.filePath(lower + ".lm.bin")) &&
           QFile::link(usModel + "/cmudict-en-us.dict",
                       model.filePath("cmudict-" + lower + ".dict"));
}

QCoro::Task<> answer(Sphinx& sphinx, std::shared_ptr<bool> authorized)
{
    const Authorization answer = co_await sphinx.authorize();
    *authorized = answer == Authorization::authorized;
}

// Asks for authorization as a listening session does and waits for the answer.
bool authorize(Sphinx& sphinx)
{
    auto authorized = std::make_shared<bool>(false);
    answer(sphinx, authorized);
    return QTest::qWaitFor([&] { return *authorized; }, 60000);
}

// Capture that makes no stream: a Listener's start chooses its recognizer and then ends.
class NoCapture : public Capture {
public:
    QCoro::Task<Outcome<Content>> content() override { co_return Content{}; }
    std::unique_ptr<Stream> stream(const Filter&, const Configuration&,
                                   std::function<void(Failure)>) override
    {
        return nullptr;
    }
};

QCoro::Task<> start(std::shared_ptr<Listener> listener, std::shared_ptr<bool> returned)
{
    // Named arguments: GCC 12 destroys aggregate temporaries inside co_await twice.
    const App app{7, QStringLiteral("Zoom Workplace")};
    const DisplayHandle display{QStringLiteral("pipewire-0")};
    co_await listener->start(app, display);
    *returned = true;
}

// Starts a Listener and returns the recognizer it chose.
std::shared_ptr<SphinxRecognizer> chosenBy(const std::shared_ptr<Listener>& listener)
{
    auto returned = std::make_shared<bool>(false);
    start(listener, returned);
    if (!QTest::qWaitFor([&] { return *returned; }, 60000))
        return nullptr;
    return std::dynamic_pointer_cast<SphinxRecognizer>(listener->recognizer());
}

} // namespace

class TestSphinx : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void locales_data();
    void locales();
    void environment();
    void brokenModel();
    void authorization();

    void question_data();
    void question();
    void withoutPartials();
    void silence();
    void audioStops();
    void longSpeech();
    void cancel();
    void recognizerReleasedFirst();
    void tasksInTurn();
    void contextualStrings();

    void installed_data();
    void installed();
    void nothingLoadedAheadBeforeListening();
    void handedOut();
    void twoListeners();
    void damagedModelLoadedAhead();
    void onlyTakenLocalesStayLoaded();
    void destroyedWhileLoading();
};

void TestSphinx::initTestCase()
{
    if (!QFileInfo::exists(usModel + "/en-us/mdef"))
        QFAIL("Debian's US English model (pocketsphinx-en-us) is not installed.");
    if (voice::speak(QStringLiteral("test")).isEmpty())
        QFAIL("flite could not make speech.");
}

void TestSphinx::locales_data()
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

void TestSphinx::locales()
{
    QFETCH(QStringList, installed);
    QFETCH(QString, locale);
    QFETCH(bool, found);
    QFETCH(bool, fromFolder);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    for (QString name : installed) {
        const bool incomplete = name.endsWith('!');
        name.remove('!');
        QVERIFY(linkModel(folder.path(), name, !incomplete));
    }
    Sphinx sphinx({folder.path()});
    const auto model = sphinx.model(locale);
    QCOMPARE(model.has_value(), found);
    const auto recognizer = sphinx.recognizer(locale);
    QCOMPARE(recognizer != nullptr, found);
    if (!found)
        return;
    QCOMPARE(model->acoustic.startsWith(folder.path()), fromFolder);
    QVERIFY(model->language.endsWith(".lm.bin"));
    QVERIFY(!model->language.contains("-phone")); // not the phonetic model beside it
    QVERIFY(model->dictionary.endsWith(".dict"));
    QCOMPARE(recognizer->locale(), locale);
    QVERIFY(recognizer->supportsOnDeviceRecognition());
}

void TestSphinx::environment()
{
    QTemporaryDir first;
    QTemporaryDir second;
    QVERIFY(linkModel(second.path(), "en-GB"));
    qputenv("MURMURLINE_SPEECH_MODELS", (first.path() + "::" + second.path()).toUtf8());
    QCOMPARE(Sphinx::foldersFromEnvironment(), (QStringList{first.path(), second.path()}));
    Sphinx sphinx;
    QVERIFY(sphinx.recognizer("en-GB"));
    QVERIFY(!sphinx.recognizer("en-AU"));
    qunsetenv("MURMURLINE_SPEECH_MODELS");
    QVERIFY(Sphinx::foldersFromEnvironment().isEmpty());
    QVERIFY(!Sphinx().recognizer("en-GB"));
}

void TestSphinx::brokenModel()
{
    // Every file is there, but the acoustic model is empty: installed, yet not available.
    QTemporaryDir folder;
    const QDir model(folder.filePath("en-AU"));
    QVERIFY(model.mkpath("en-au"));
    for (const char* name : {"mdef", "means", "variances", "transition_matrices", "sendump"}) {
        QFile file(model.filePath(QStringLiteral("en-au/") + name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFile::link(usModel + "/en-us.lm.bin", model.filePath("en-au.lm.bin")));
    QVERIFY(QFile::link(usModel + "/cmudict-en-us.dict", model.filePath("cmudict-en-au.dict")));

    Sphinx sphinx({folder.path()});
    const auto recognizer = std::dynamic_pointer_cast<SphinxRecognizer>(sphinx.recognizer("en-AU"));
    QVERIFY(recognizer);
    QVERIFY(!recognizer->isAvailable());
    QVERIFY(!recognizer->loadError().isEmpty());

    Reports reports;
    const auto task = recognizer->recognize(requestWith(voice::silence(0.5)), reports.handler());
    QTRY_VERIFY_WITH_TIMEOUT(reports.ended(), 10000);
    const auto entries = reports.all();
    QCOMPARE(entries.size(), 1u);
    QVERIFY(entries[0].error);
    QCOMPARE(entries[0].error->code, int(SphinxError::modelFailed));
    QCOMPARE(entries[0].error->description, recognizer->loadError());
}

void TestSphinx::authorization()
{
    Sphinx sphinx;
    bool answered = false;
    Authorization answer = Authorization::notDetermined;
    auto ask = [&]() -> QCoro::Task<> {
        answer = co_await sphinx.authorize();
        answered = true;
    };
    ask();
    QVERIFY(!answered);                        // answered later, on the main thread
    QTRY_VERIFY_WITH_TIMEOUT(answered, 60000); // once the model has loaded
    QCOMPARE(answer, Authorization::authorized);
}

void TestSphinx::question_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("voiceName");
    QTest::addColumn<QString>("word");
    QTest::newRow("friday") << "Could you have everything ready by Friday?"
                            << "slt"
                            << "friday";
    QTest::newRow("cancel") << "What happens if we need to cancel?"
                            << "rms"
                            << "cancel";
}

void TestSphinx::question()
{
    QFETCH(QString, text);
    QFETCH(QString, voiceName);
    QFETCH(QString, word);

    const QVector<qint16> speech = voice::speak(text, voiceName);
    QVERIFY(speech.size() > voice::rate);
    Sphinx sphinx;
    const auto recognizer = sphinx.recognizer("en-US");
    QVERIFY(recognizer && recognizer->isAvailable());

    // The audio does not end: the decoder must find the end of the utterance in the silence.
    Reports reports;
    const auto request = requestWith(voice::silence(0.5) + speech + voice::silence(1.5));
    const auto task = recognizer->recognize(request, reports.handler());
    QTRY_VERIFY_WITH_TIMEOUT(reports.ended(), 20000);
    task->cancel();

    const auto entries = reports.all();
    QVERIFY(entries.size() >= 2);
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
        QVERIFY(entries[i].result && !entries[i].error);
        QVERIFY(!entries[i].result->isFinal);
        QVERIFY(!entries[i].result->text.isEmpty());
        if (i > 0)
            QVERIFY(entries[i].result->text != entries[i - 1].result->text);
    }
    const auto& last = entries.back();
    QVERIFY(!last.error);
    QVERIFY(last.result && last.result->isFinal);
    QVERIFY2(last.result->text.toLower().contains(word), qPrintable(last.result->text));
    QVERIFY(last.result->text.at(0).isUpper());
}

void TestSphinx::withoutPartials()
{
    Sphinx sphinx;
    const auto recognizer = sphinx.recognizer("en-US");
    QVERIFY(recognizer);
    Reports reports;
    const auto speech = voice::speak("What happens if we need to cancel?");
    const auto task = recognizer->recognize(
        requestWith(voice::silence(0.3) + speech + voice::silence(1.5), false), reports.handler());
    QTRY_VERIFY_WITH_TIMEOUT(reports.ended(), 20000);
    const auto entries = reports.all();
    QCOMPARE(entries.size(), 1u);
    QVERIFY(entries[0].result && entries[0].result->isFinal);
}

void TestSphinx::silence()
{
    Sphinx sphinx;
    const auto recognizer = sphinx.recognizer("en-US");
    QVERIFY(recognizer);
    Reports reports;
    const auto request = requestWith(voice::silence(3));
    const auto task = recognizer->recognize(request, reports.handler());
    QTRY_COMPARE_WITH_TIMEOUT(request->queued(), 0u, 20000);
    request->endAudio();
    QTRY_VERIFY_WITH_TIMEOUT(reports.ended(), 20000);
    const auto entries = reports.all();
    QCOMPARE(entries.size(), 1u); // no partial, no text
    QVERIFY(!entries[0].result);
    QVERIFY(entries[0].error);
    QCOMPARE(entries[0].error->code, 1110);
    QCOMPARE(entries[0].error->description, QStringLiteral("No speech detected"));
}

void TestSphinx::audioStops()
{
    // The application stops playing mid-call: no more audio comes at all, not even silence.
    // The utterance must still end, with its words.
    Sphinx sphinx;
    const auto recognizer = sphinx.recognizer("en-US");
    QVERIFY(recognizer);
    Reports reports;
    const auto speech = voice::speak("What happens if we need to cancel?");
    const auto task =
        recognizer->recognize(requestWith(voice::silence(0.3) + speech), reports.handler());
    QTRY_VERIFY_WITH_TIMEOUT(reports.ended(), 20000);
    const auto entries = reports.all();
    QVERIFY(entries.back().result && entries.back().result->isFinal);
    QVERIFY2(entries.back().result->text.toLower().contains("cancel"),
             qPrintable(entries.back().result->text));
}

void TestSphinx::longSpeech()
{
    // Speech with no pause long enough for the decoder to end the utterance: the task still ends,
    // with its words, after 30 s of it, so one utterance cannot grow without bound.
    Sphinx sphinx;
    const auto recognizer = sphinx.recognizer("en-US");
    QVERIFY(recognizer && recognizer->isAvailable());
    const auto sentence = voice::speak("Could you have everything ready by Friday and what happens "
                                       "if we need to cancel the project next week because the "
                                       "studio is busy with typography");
    QVector<qint16> speech;
    while (speech.size() < 50 * voice::rate)
        speech += sentence;
    auto request = std::make_shared<Request>();
    request->shouldReportPartialResults = true;
    for (qsizetype at = 0; at < speech.size(); at += 1600)
        request->append(Chunk{speech.mid(at, 1600)});

    Reports reports;
    const auto task = recognizer->recognize(request, reports.handler());
    QTRY_VERIFY_WITH_TIMEOUT(reports.ended(), 180000);
    const auto entries = reports.all();
    QVERIFY(entries.back().result && entries.back().result->isFinal);
    QVERIFY2(entries.back().result->text.toLower().contains("friday"),
             qPrintable(entries.back().result->text));
    const std::size_t decoded = request->received() - request->queued();
    QVERIFY2(decoded >= 30u * voice::rate, qPrintable(QString::number(decoded)));
    QVERIFY(request->queued() > 0); // ended before the audio did
}

void TestSphinx::cancel()
{
    Sphinx sphinx;
    const auto recognizer = sphinx.recognizer("en-US");
    QVERIFY(recognizer);
    Reports reports;
    // Long speech with no pause, so the task cannot end on its own while we look.
    QVector<qint16> speech;
    const auto sentence = voice::speak("Could you have everything ready by Friday?");
    for (int i = 0; i < 6; ++i)
        speech += sentence;
    auto task = recognizer->recognize(requestWith(speech), reports.handler());
    QTRY_VERIFY_WITH_TIMEOUT(reports.size() > 0, 20000);
    task->cancel();
    task.reset(); // joins the worker
    const std::size_t seen = reports.size();
    QTest::qWait(200);
    QCOMPARE(reports.size(), seen);
    for (const auto& entry : reports.all())
        QVERIFY(entry.result && !entry.result->isFinal && !entry.error);
}

void TestSphinx::recognizerReleasedFirst()
{
    // A task may outlive the recognizer that made it: the decoder stays until the task ends.
    Reports reports;
    std::shared_ptr<RecognitionTask> task;
    {
        Sphinx sphinx;
        auto recognizer = sphinx.recognizer("en-US");
        QVERIFY(recognizer);
        const auto speech = voice::speak("What happens if we need to cancel?");
        task = recognizer->recognize(requestWith(speech + voice::silence(1.5)), reports.handler());
    }
    QTRY_VERIFY_WITH_TIMEOUT(reports.ended(), 20000);
    QVERIFY(reports.all().back().result);
}

void TestSphinx::tasksInTurn()
{
    // Renewal starts the next task at once; tasks wait for the decoder in the order they were
    // made, and one cancelled while waiting gives its turn up.
    Sphinx sphinx;
    const auto recognizer = sphinx.recognizer("en-US");
    QVERIFY(recognizer && recognizer->isAvailable());
    const auto speech = voice::speak("What happens if we need to cancel?");
    Reports first;
    Reports second;
    Reports third;
    // Long enough that the first task is still decoding when its first partial is seen.
    auto one = recognizer->recognize(requestWith(speech + speech + speech), first.handler());
    auto two = recognizer->recognize(requestWith(speech), second.handler());
    auto three = recognizer->recognize(requestWith(speech + voice::silence(1.5)), third.handler());
    QTRY_VERIFY_WITH_TIMEOUT(first.size() > 0, 20000);
    QCOMPARE(second.size(), 0u);
    QCOMPARE(third.size(), 0u);
    two->cancel();
    one->cancel();
    QTRY_VERIFY_WITH_TIMEOUT(third.ended(), 20000);
    QCOMPARE(second.size(), 0u);
    const auto entries = third.all();
    QVERIFY(entries.back().result && entries.back().result->isFinal);
    QVERIFY(entries.back().result->text.toLower().contains("cancel"));
}

void TestSphinx::contextualStrings()
{
    Sphinx sphinx;
    const auto recognizer = std::dynamic_pointer_cast<SphinxRecognizer>(sphinx.recognizer("en-US"));
    QVERIFY(recognizer);
    QVERIFY(recognizer->pronunciation("moodboard").isEmpty());
    QVERIFY(recognizer->pronunciation("zzqx").isEmpty());
    const QString typography = recognizer->pronunciation("typography");
    QVERIFY(!typography.isEmpty());

    Reports reports;
    auto request = requestWith(voice::silence(0.2));
    request->contextualStrings = {"Moodboard", "art direction", "typography", "zzqx"};
    request->endAudio();
    auto task = recognizer->recognize(request, reports.handler());
    QTRY_VERIFY_WITH_TIMEOUT(reports.ended(), 20000);
    task.reset();

    // A compound of known words gets their joined pronunciations; known words stay as they
    // were; a word with no known parts has nothing to give the decoder.
    QCOMPARE(recognizer->pronunciation("moodboard"),
             recognizer->pronunciation("mood") + " " + recognizer->pronunciation("board"));
    QCOMPARE(recognizer->pronunciation("typography"), typography);
    QVERIFY(recognizer->pronunciation("zzqx").isEmpty());
}

void TestSphinx::installed_data()
{
    QTest::addColumn<QStringList>("folders"); // locale folders made in a model folder
    QTest::addColumn<QStringList>("locales");

    QTest::newRow("Debian's only") << QStringList{} << QStringList{"en-US"};
    QTest::newRow("folders by either name")
        << QStringList{"en-GB", "en-au"} << QStringList{"en-AU", "en-GB", "en-US"};
    QTest::newRow("no locale, no model") << QStringList{"models", "en-NZ!"} << QStringList{"en-US"};
    QTest::newRow("a folder's en-US once") << QStringList{"en-us"} << QStringList{"en-US"};
}

void TestSphinx::installed()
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

void TestSphinx::nothingLoadedAheadBeforeListening()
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

void TestSphinx::handedOut()
{
    Sphinx sphinx;
    QVERIFY(authorize(sphinx));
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

void TestSphinx::twoListeners()
{
    // Listening sessions one after the other: each Listener's recognizer uses the one decoder
    // loaded ahead of time, none loaded during the recognizer choice, none loaded again.
    Sphinx sphinx;
    NoCapture capture;
    const auto one = std::make_shared<Listener>(sphinx, capture);
    const auto first = chosenBy(one);
    QVERIFY(first);
    QCOMPARE(first->locale(), QStringLiteral("en-US"));
    one->stop();

    const auto two = std::make_shared<Listener>(sphinx, capture);
    const auto second = chosenBy(two);
    QVERIFY(second);
    QVERIFY(first->decoderId() != 0);
    QCOMPARE(second->decoderId(), first->decoderId());
    QCOMPARE(sphinx.loads().onDemand, 0);
    QCOMPARE(sphinx.loads().ahead, 1);
    two->stop();
}

void TestSphinx::damagedModelLoadedAhead()
{
    // A model that fails to load ahead of time is unavailable, with its reason, as one loaded
    // on demand; the other locales are not held up by it.
    QTemporaryDir folder;
    QVERIFY(makeBrokenModel(folder.path(), "en-AU"));
    Sphinx sphinx({folder.path()});
    QVERIFY(authorize(sphinx));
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

void TestSphinx::onlyTakenLocalesStayLoaded()
{
    // Before any listening every installed locale is loaded ahead; once recognizers have used
    // decoders, the next session keeps only their locales loaded, without loading them again.
    // en-GB gets a dictionary file of its own, so that it is a model of its own.
    QTemporaryDir folder;
    QVERIFY(linkModel(folder.path(), "en-GB", false));
    QVERIFY(
        QFile::copy(usModel + "/cmudict-en-us.dict", folder.filePath("en-GB/cmudict-en-gb.dict")));
    Sphinx sphinx({folder.path()});
    QVERIFY(authorize(sphinx));
    QVERIFY(sphinx.preloaded("en-GB"));
    QVERIFY(sphinx.preloaded("en-US"));

    const auto chosen = sphinx.recognizer("en-GB");
    QVERIFY(chosen && chosen->isAvailable());
    QVERIFY(sphinx.recognizer("en-US")); // made, as the choice does, but never asked
    QVERIFY(authorize(sphinx));
    QVERIFY(sphinx.preloaded("en-GB"));
    QVERIFY(!sphinx.preloaded("en-US"));
    QCOMPARE(sphinx.loads().ahead, 2); // en-GB and en-US, once each
    QCOMPARE(sphinx.loads().onDemand, 0);

    // A locale asked for later is loaded for it and kept from then on.
    const auto other = sphinx.recognizer("en-US");
    QVERIFY(other && other->isAvailable());
    QCOMPARE(sphinx.loads().onDemand, 1);
    QVERIFY(authorize(sphinx));
    QVERIFY(sphinx.preloaded("en-US"));
    QVERIFY(sphinx.preloaded("en-GB"));
    QCOMPARE(sphinx.loads().total(), 3);
}

void TestSphinx::destroyedWhileLoading()
{
    // The service goes away while a model loads ahead of time, with an authorization open and a
    // task waiting for that model: it waits for the load, frees it, and everyone else carries on.
    const auto speech = voice::speak("What happens if we need to cancel?");
    auto sphinx = std::make_unique<Sphinx>();
    auto answered = std::make_shared<bool>(false);
    answer(*sphinx, answered);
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

QTEST_GUILESS_MAIN(TestSphinx)
#include "test_sphinx.moc"
