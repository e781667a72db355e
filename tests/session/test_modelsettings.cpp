#include "coaching/chat.h"
#include "doubles/scriptedcapture.h"
#include "session/coach.h"
#include "session/modelsettings.h"
#include "support/modelserver.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

// The model settings the view edits, against fixture servers on loopback, and the Coach's
// warm-up of the model.
class TestModelSettings : public QObject {
    Q_OBJECT
private slots:
    void init();
    void findsAndSaves();
    void commandLineWins();
    void refusedAddressKept();
    void failedSave();
    void checks();
    void warmUp_data();
    void warmUp();
    void chatRefused_data();
    void chatRefused();
    void chatBusy_data();
    void chatBusy();

private:
    LocalModel::Settings base(const QStringList& searched) const;
    // The model at this server's address alone, with no search.
    LocalModel::Settings at(const ModelServer& server) const;
    QString m_path;
    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

void serve(ModelServer& server, const QStringList& models)
{
    server.script("GET", "/v1/models", {200, ModelServer::listing(models), 0, {}});
}

// The three fields come back in this order, reply, question, check, in the result that checks()
// compares.
const QByteArray goodCards = ModelServer::completion(QStringLiteral(
    R"({"reply":"Let me check both sites first.","question":"Which site matters most?","check":"Confirm the quote."})"));

} // namespace

void TestModelSettings::init()
{
    // Runs before each test function and each data row. Assigning a new directory deletes the one
    // before with its file, so no test reads settings another one saved.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("Murmurline.conf"));
}

LocalModel::Settings TestModelSettings::base(const QStringList& searched) const
{
    LocalModel::Settings settings;
    settings.search = true;
    settings.searched = searched;
    settings.interval = 50ms;
    settings.probe = 1000ms;
    return settings;
}

LocalModel::Settings TestModelSettings::at(const ModelServer& server) const
{
    LocalModel::Settings settings = base({});
    settings.search = false;
    settings.url = server.base();
    return settings;
}

void TestModelSettings::findsAndSaves()
{
    ModelServer first, second;
    QVERIFY(first.start() && second.start());
    serve(first, {QStringLiteral("llama3.2:3b")});
    serve(second, {QStringLiteral("qwen.gguf"), QStringLiteral("phi3")});
    // Nothing listens at the middle address. The search has to pass over it and still list the two
    // live servers in the order they were given.
    LocalModel model(
        base({first.base(), QStringLiteral("http://127.0.0.1:%1/v1").arg(ModelServer::unused()),
              second.base()}));
    SettingsFile file(m_path);
    ModelSettings settings(model, file);

    // Two servers: the model waits for the user to choose.
    QTRY_COMPARE_WITH_TIMEOUT(model.readiness(), Model::Readiness::Several, 20000);
    settings.open();
    QCOMPARE(settings.address(), QString());
    // The search goes on after open() returns, so the list is complete only once searching() is
    // false.
    QTRY_VERIFY_WITH_TIMEOUT(!settings.searching(), 20000);
    QCOMPARE(settings.servers(), (QStringList{first.base(), second.base()}));

    // Setting the address is enough to fetch that server's models; nothing is saved yet.
    settings.setAddress(second.base());
    QTRY_COMPARE_WITH_TIMEOUT(settings.models(),
                              (QStringList{QStringLiteral("qwen.gguf"), QStringLiteral("phi3")}),
                              20000);
    // phi3 stands second in the listing, so the name checked below cannot come from simply taking
    // the first model.
    settings.setName(QStringLiteral("phi3"));
    QVERIFY(settings.save());
    QVERIFY(settings.problem().isEmpty());

    // In use at once, and kept for the next start.
    QCOMPARE(model.current().url, second.base());
    QCOMPARE(model.current().urlOrigin, LocalModel::Origin::Saved);
    // A saved address replaces the search, which base() had turned on.
    QVERIFY(!model.current().search);
    QTRY_VERIFY_WITH_TIMEOUT(model.available(), 20000);
    QCOMPARE(model.name(), QStringLiteral("phi3"));
    // Reads through a new SettingsFile on the same path, not through the object save() wrote with.
    const LocalModel::Saved saved = LocalModel::load(SettingsFile(m_path));
    QCOMPARE(saved.url, second.base());
    QCOMPARE(saved.name, QStringLiteral("phi3"));
    // Default settings stand for a start without command-line options: both values then come from
    // the file.
    const LocalModel::Settings next = LocalModel::chosen(LocalModel::Settings(), saved);
    QCOMPARE(next.url, second.base());
    QCOMPARE(next.name, QStringLiteral("phi3"));
}

void TestModelSettings::commandLineWins()
{
    ModelServer given, other;
    QVERIFY(given.start() && other.start());
    serve(given, {QStringLiteral("given-model")});
    serve(other, {QStringLiteral("other-model")});
    SettingsFile file(m_path);
    QVERIFY(LocalModel::store(file, {other.base(), QStringLiteral("other-model")}));

    LocalModel::Settings fromCommandLine = base({});
    // The address and its origin are set together, since the origin is what marks the address as
    // fixed. The name stays empty, which lets chosen() take it from the file.
    fromCommandLine.url = given.base();
    fromCommandLine.urlOrigin = LocalModel::Origin::CommandLine;
    const LocalModel::Settings used = LocalModel::chosen(fromCommandLine, LocalModel::load(file));
    // The address from the command line wins; the saved name fills what it left open.
    QCOMPARE(used.url, given.base());
    QCOMPARE(used.name, QStringLiteral("other-model"));
    LocalModel model(used);
    ModelSettings settings(model, file);
    settings.open();
    QCOMPARE(settings.address(), given.base());
    // A non-empty text means the field is fixed and names the option that fixed it. The name came
    // from the file, so it stays editable.
    QVERIFY(settings.addressFixed().contains(QLatin1String("--model-url")));
    QVERIFY(settings.nameFixed().isEmpty());

    settings.setAddress(other.base());
    // Only the server in use lists given-model; the name saved before, other-model, belongs to the
    // other server.
    settings.setName(QStringLiteral("given-model"));
    QVERIFY(settings.save());
    // The fixed address stays in use and the saved one stays saved.
    QCOMPARE(model.current().url, given.base());
    QTRY_VERIFY_WITH_TIMEOUT(model.available(), 20000);
    const LocalModel::Saved saved = LocalModel::load(file);
    QCOMPARE(saved.url, other.base());
    QCOMPARE(saved.name, QStringLiteral("given-model"));
}

void TestModelSettings::refusedAddressKept()
{
    LocalModel model(base({}));
    SettingsFile file(m_path);
    // Stored after the model was built, so the model still searches. The file and the model thus
    // start out different, and the checks at the end can tell whether the refused save touched
    // either.
    QVERIFY(LocalModel::store(file, {QStringLiteral("http://127.0.0.1:1/v1"), {}}));
    ModelSettings settings(model, file);
    settings.setAddress(QStringLiteral("http://example.org/v1"));
    QVERIFY(!settings.save());
    QVERIFY(settings.problem().contains(QLatin1String("not on this computer")));
    // Nothing is lost: the field keeps what was typed, the file and the model what they had.
    QCOMPARE(settings.address(), QStringLiteral("http://example.org/v1"));
    QCOMPARE(LocalModel::load(file).url, QStringLiteral("http://127.0.0.1:1/v1"));
    QVERIFY(model.current().search);
}

// A save that fails says so once, with the file's own sentence, and changes nothing.
void TestModelSettings::failedSave()
{
    ModelServer server;
    QVERIFY(server.start());
    serve(server, {QStringLiteral("tiny")});
    LocalModel model(base({}));
    // A folder where the file should be cannot be replaced by one.
    QVERIFY(QDir().mkpath(m_path));
    SettingsFile file(m_path);
    ModelSettings settings(model, file);
    settings.setAddress(server.base());
    QVERIFY(!settings.save());
    const QString problem = settings.problem();
    QVERIFY2(problem.startsWith(QStringLiteral("The settings could not be saved in ") + m_path),
             qPrintable(problem));
    QCOMPARE(problem.count(QStringLiteral("could not be saved")), 1);
    QVERIFY(model.current().search);
    QVERIFY(QFileInfo(m_path).isDir());
}

void TestModelSettings::checks()
{
    ModelServer server;
    QVERIFY(server.start());
    serve(server, {QStringLiteral("tiny")});
    server.script("POST", "/v1/chat/completions", {200, goodCards, 0, {}});
    LocalModel model(base({}));
    SettingsFile file(m_path);
    ModelSettings settings(model, file);
    settings.setAddress(server.base());
    // Tries the address in the field, although it was never saved. The answer arrives in the event
    // loop, so checking() is true as soon as this returns.
    settings.check();
    QVERIFY(settings.checking());
    QTRY_VERIFY_WITH_TIMEOUT(!settings.checking(), 20000);
    QCOMPARE(settings.result(), QStringLiteral("[\"Let me check both sites first.\", \"Which site "
                                               "matters most?\", \"Confirm the quote.\"]"));
    // The rest of the text depends on how long the answer took, so only its beginning is compared.
    QVERIFY2(settings.timing().startsWith(QLatin1String("Answered in ")),
             qPrintable(settings.timing()));
    // A check is no save.
    QVERIFY(model.current().search);

    // The second check has to replace the result and the timing left by the successful one.
    server.stop();
    settings.check();
    QTRY_VERIFY_WITH_TIMEOUT(!settings.checking(), 20000);
    QVERIFY2(settings.result().contains(QLatin1String("could not be reached")),
             qPrintable(settings.result()));
    QVERIFY(settings.timing().startsWith(QLatin1String("Failed after ")));
}

void TestModelSettings::warmUp_data()
{
    // Both rows send the same body and expect the same outcome; only the HTTP status differs.
    QTest::addColumn<int>("status");
    QTest::newRow("answered") << 200;
    QTest::newRow("failed") << 500;
}

void TestModelSettings::warmUp()
{
    QFETCH(int, status);

    ModelServer server;
    QVERIFY(server.start());
    serve(server, {QStringLiteral("tiny")});
    server.script("POST", "/v1/chat/completions", {status, goodCards, 0, {}});
    LocalModel model(at(server));
    ScriptedCapture capture;
    Coach coach(model, capture, nullptr);
    const QString notes = QStringLiteral("Florist with two shops");
    coach.setBrief(notes);
    QSignalSpy cards(&coach, &Coach::cardsChanged);
    QSignalSpy engine(&coach, &Coach::engineChanged);

    // The model becoming ready warms it, with the notes of the moment.
    QTRY_VERIFY_WITH_TIMEOUT(model.available(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(server.count("POST", "/v1/chat/completions"), 1, 20000);
    const QJsonObject body = server.latest("POST", "/v1/chat/completions").json();
    QCOMPARE(body.value(QLatin1String("max_tokens")).toInt(), 1);
    const QJsonArray messages = body.value(QLatin1String("messages")).toArray();
    QCOMPARE(messages.at(0).toObject().value(QLatin1String("content")).toString(),
             chat::instructions());
    QCOMPARE(messages.at(1).toObject().value(QLatin1String("content")).toString(),
             chat::message(QString(), notes));

    // Whatever came of it shows nothing and leaves the footer as it was.
    QTRY_COMPARE_WITH_TIMEOUT(server.open(), 0, 20000);
    QCoreApplication::processEvents();
    QCOMPARE(cards.size(), 0);
    QCOMPARE(engine.size(), 0);
    QCOMPARE(coach.engine(), engine::State::Idle);
    QVERIFY(coach.available());
    QCOMPARE(engine::footer(coach.engine(), coach.readiness(), coach.modelName()),
             QStringLiteral("Local model ready \u00B7 tiny"));

    // stop() ends a warm-up the server is still working on.
    server.script("POST", "/v1/chat/completions", {200, goodCards, -1, {}});
    coach.warm();
    QTRY_COMPARE_WITH_TIMEOUT(server.count("POST", "/v1/chat/completions"), 2, 20000);
    coach.stop();
    QTRY_COMPARE_WITH_TIMEOUT(server.dropped(), 1, 20000); // the warm-up's request was cancelled
    QCOMPARE(cards.size(), 0);
}

// A server that lists the model but answers chat requests with a lasting error is found out
// by the warm-up that its becoming ready starts, before any question: the footer says so and
// no suggestion is asked. Once a chat request goes through, the model is ready again.
void TestModelSettings::chatRefused_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("404, no chat at this address") << 404;
    QTest::newRow("405, method not allowed") << 405;
    QTest::newRow("400, request refused") << 400;
    QTest::newRow("501, not implemented") << 501;
}

void TestModelSettings::chatRefused()
{
    QFETCH(int, status);

    ModelServer server;
    QVERIFY(server.start());
    serve(server, {QStringLiteral("tiny")});
    server.script("POST", "/v1/chat/completions",
                  {status, QByteArray(R"({"error":{"message":"File Not Found"}})"), 0, {}});
    LocalModel model(at(server));
    ScriptedCapture capture;
    Coach coach(model, capture, nullptr);
    QSignalSpy cards(&coach, &Coach::cardsChanged);

    QTRY_COMPARE_WITH_TIMEOUT(model.readiness(), Model::Readiness::Declining, 20000);
    QVERIFY(!coach.available());
    QCOMPARE(engine::footer(coach.engine(), coach.readiness(), coach.modelName()),
             QStringLiteral("Practice guide only \u00B7 chat requests fail"));
    // Later listings alone do not make it ready: each is followed by a chat request that fails.
    const qsizetype asked = server.count("POST", "/v1/chat/completions");
    QTRY_VERIFY_WITH_TIMEOUT(server.count("POST", "/v1/chat/completions") >= asked + 2, 20000);
    QCOMPARE(model.readiness(), Model::Readiness::Declining);

    // A question is coached by the guide alone: no suggestion is asked, only the checks of
    // one token went out.
    coach.coach(QStringLiteral("Could you include our second location as well?"), 0ns);
    QTRY_COMPARE_WITH_TIMEOUT(coach.engine(), engine::State::Guide, 20000);
    QCOMPARE(cards.size(), 1);
    for (const ModelServer::Request& request : server.requests()) {
        if (request.method == "POST")
            QCOMPARE(request.json().value(QLatin1String("max_tokens")).toInt(), 1);
    }

    server.script("POST", "/v1/chat/completions", {200, goodCards, 0, {}});
    QTRY_COMPARE_WITH_TIMEOUT(model.readiness(), Model::Readiness::Ready, 20000);
    QVERIFY(coach.available());
}

// A warm-up that fails for a while (a time-out, a server busy loading) leaves the model ready.
void TestModelSettings::chatBusy_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("503, loading the model") << 503;
    QTest::newRow("429, too many requests") << 429;
}

void TestModelSettings::chatBusy()
{
    QFETCH(int, status);

    ModelServer server;
    QVERIFY(server.start());
    serve(server, {QStringLiteral("tiny")});
    server.script("POST", "/v1/chat/completions",
                  {status, QByteArray(R"({"error":{"message":"Loading model"}})"), 0, {}});
    LocalModel model(at(server));
    ScriptedCapture capture;
    Coach coach(model, capture, nullptr);
    QSignalSpy readiness(&model, &Model::readinessChanged);

    QTRY_VERIFY_WITH_TIMEOUT(model.available(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(server.count("POST", "/v1/chat/completions"), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(server.open(), 0, 20000);
    // Later probes come and go without a change.
    const qsizetype listed = server.count("GET", "/v1/models");
    QTRY_VERIFY_WITH_TIMEOUT(server.count("GET", "/v1/models") >= listed + 2, 20000);
    QCOMPARE(model.readiness(), Model::Readiness::Ready);
    QCOMPARE(server.count("POST", "/v1/chat/completions"), 1);
}

QTEST_MAIN(TestModelSettings)
#include "test_modelsettings.moc"
