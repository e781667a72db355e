/*
 * Runs LocalModel and findServers() against scripted HTTP servers on the loopback address. Each
 * test scripts the model listing, and the chat reply where one is needed, then waits in the event
 * loop for the search to end or the readiness to change. What the model reports is then compared
 * with what the servers received: posts() gives the chat requests that reached a server, which
 * shows where a suggestion went and that none was sent when it should not be. Addresses come from
 * ports the servers hold or from ModelServer::unused().
 */
#include "coaching/chat.h"
#include "suggestion.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

// Finding the local servers, choosing between them, setting the model anew, and the warm-up.
class TestServers : public QObject {
    Q_OBJECT
private slots:
    void find();
    void search_data();
    void search();
    void noListing_data();
    void noListing();
    void reconfigure();
    void warm_data();
    void warm();
};

namespace {

// Bridges a coroutine to a test that polls: the optional stays empty until the search ends, which
// also tells "not finished" from "finished with no servers". The slot is a shared pointer taken by
// value, so the coroutine keeps it alive even if find() returns early on a failed check.
QCoro::Task<> into(QCoro::Task<QList<LocalServer>> task,
                   std::shared_ptr<std::optional<QList<LocalServer>>> slot)
{
    *slot = co_await std::move(task);
}

void serve(ModelServer& server, const QStringList& models)
{
    server.script("GET", "/v1/models", {200, ModelServer::listing(models), 0, {}});
}

// find() and search() compare this string with the address reported back, so its form must match
// character for character, including the path and the lack of a final slash.
QString at(quint16 port)
{
    return QStringLiteral("http://127.0.0.1:%1/v1").arg(port);
}

} // namespace

void TestServers::find()
{
    ModelServer ollama, llama, silent, broken;
    QVERIFY(ollama.start() && llama.start() && silent.start() && broken.start());
    serve(ollama, {QStringLiteral("llama3.2:3b"), QStringLiteral("qwen2.5:0.5b")});
    serve(llama, {QStringLiteral("model.gguf")});
    // The -1 makes this server take the request and never answer, where the 0 used elsewhere lets
    // the reply go out.
    silent.script("GET", "/v1/models", {200, {}, -1, {}});
    broken.script("GET", "/v1/models", {200, "not a listing", 0, {}});

    QNetworkAccessManager network;
    // Keeps a system proxy from standing between the search and the loopback servers.
    network.setProxy(QNetworkProxy::NoProxy);
    // Of six addresses only the first and the last can give a usable listing. Between them stand a
    // port nobody listens on, an address from the range reserved for documentation, a server that
    // stays silent and one whose reply is not a listing, so a search that stopped at a failure
    // would miss the last.
    const QStringList addresses{
        at(ollama.port()), at(ModelServer::unused()), QStringLiteral("http://192.0.2.1:8080/v1"),
        at(silent.port()), at(broken.port()),         at(llama.port())};
    auto slot = std::make_shared<std::optional<QList<LocalServer>>>();
    // The 500 ms bounds the wait for a server; the silent one would otherwise hold the search open
    // past the timeout below.
    into(findServers(network, addresses, {LocalModel::answerLimit, 500ms}, nullptr), slot);
    QTRY_VERIFY_WITH_TIMEOUT(slot->has_value(), 20000);

    const QList<LocalServer>& found = **slot;
    QCOMPARE(found.size(), 2);
    // Results keep the order of the addresses, whatever order the replies arrive in.
    QCOMPARE(found.at(0).url, at(ollama.port()));
    QCOMPARE(found.at(0).models,
             (QStringList{QStringLiteral("llama3.2:3b"), QStringLiteral("qwen2.5:0.5b")}));
    QCOMPARE(found.at(1).url, at(llama.port()));
    QCOMPARE(found.at(1).models, QStringList{QStringLiteral("model.gguf")});
    // The silent one was given up within its bound, and nothing off this computer was asked.
    // The server hears of the hang-up after the search has ended, when its loop next runs.
    QTRY_COMPARE_WITH_TIMEOUT(silent.dropped(), 1, 20000);
}

void TestServers::search_data()
{
    QTest::addColumn<int>("running");
    QTest::addColumn<int>("readiness");

    QTest::newRow("none") << 0 << int(Model::Readiness::Unreachable);
    QTest::newRow("one") << 1 << int(Model::Readiness::Ready);
    QTest::newRow("two: the user chooses") << 2 << int(Model::Readiness::Several);
}

void TestServers::search()
{
    QFETCH(int, running);
    QFETCH(int, readiness);

    ModelServer first, second;
    QVERIFY(first.start() && second.start());
    serve(first, {QStringLiteral("first-model")});
    serve(second, {QStringLiteral("second-model")});
    first.script("POST", "/v1/chat/completions", {200, good, 0, {}});
    // The second address is always in the search list; unless two servers are wanted, it points at
    // a port with no listener.
    const quint16 secondPort = running == 2 ? second.port() : ModelServer::unused();
    if (running == 0)
        first.stop();

    // The leading :: is needed because the variable being declared already hides the function of
    // the same name. No model name is given, so the model must take it from the listing, as the
    // check for "first-model" shows.
    LocalModel::Settings settings =
        ::settings(QStringLiteral("http://127.0.0.1:11434/v1"), {}, 50ms);
    settings.search = true;
    // With search on, these addresses are asked in place of the one given above: the model ends up
    // at the first server's port, not at 11434.
    settings.searched = {at(first.port()), at(secondPort)};
    LocalModel model(settings);
    // The spy is attached after the model is constructed, so the wait relies on the first result
    // being signalled later, from the event loop.
    QSignalSpy changes(&model, &Model::readinessChanged);
    QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty(), 20000);
    QCOMPARE(int(model.readiness()), readiness);
    // Two servers leave the model as unavailable as none does; only a single find is taken without
    // asking.
    QCOMPARE(model.available(), running == 1);

    const std::optional<Outcome<Cards>> answer = ask(model, QStringLiteral("Hello"), {});
    QVERIFY(answer);
    if (running == 1) {
        QVERIFY2(answer->ok(), why(*answer).constData());
        QCOMPARE(model.name(), QStringLiteral("first-model"));
        QCOMPARE(model.address(), at(first.port()));
        QCOMPARE(posts(first).size(), 1);
    } else {
        // With no server, or with two, nothing is sent anywhere.
        QVERIFY(!answer->ok());
        QCOMPARE(posts(first).size(), 0);
        QCOMPARE(posts(second).size(), 0);
    }
}

// A server that takes the connection and never answers, and one that sends a listing larger
// than any listing, are each told apart from no server at all: at a set address and in the
// search of the usual ones.
void TestServers::noListing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("search");
    QTest::addColumn<int>("readiness");
    // Four kinds at a set address and in a search give eight rows; the word in "where" keeps their
    // names distinct.
    for (const bool search : {false, true}) {
        const char* where = search ? "searched" : "set";
        QTest::addRow("nothing listening, %s", where)
            << QStringLiteral("down") << search << int(Model::Readiness::Unreachable);
        QTest::addRow("hanging, %s", where)
            << QStringLiteral("hanging") << search << int(Model::Readiness::Late);
        QTest::addRow("listing over 256 KB, declared, %s", where)
            << QStringLiteral("declared") << search << int(Model::Readiness::Oversized);
        QTest::addRow("listing over 256 KB, streamed, %s", where)
            << QStringLiteral("streamed") << search << int(Model::Readiness::Oversized);
    }
}

void TestServers::noListing()
{
    QFETCH(QString, kind);
    QFETCH(bool, search);
    QFETCH(int, readiness);

    ModelServer server;
    QVERIFY(server.start());
    // The listing is a valid one naming the very model set below, so what fails is the way it is
    // delivered, not what it says.
    const QByteArray listing = ModelServer::listing({QStringLiteral("tiny")});
    if (kind == QLatin1String("down"))
        server.stop();
    else if (kind == QLatin1String("hanging"))
        server.script("GET", "/v1/models", {200, listing, -1, {}});
    else if (kind == QLatin1String("declared"))
        server.script("GET", "/v1/models", {200, listing, 0, {}, LocalModel::answerLimit});
    else
        server.script("GET", "/v1/models",
                      {200, listing, 0, {}, LocalModel::answerLimit, false, 0, 4096});

    const QString address =
        kind == QLatin1String("down") ? at(ModelServer::unused()) : server.base();
    LocalModel::Settings settings = ::settings(address, QStringLiteral("tiny"), 50ms);
    // Shortens the wait for the hanging server, so that Late is reported well within the 20
    // seconds allowed below.
    settings.probe = 500ms;
    if (search) {
        settings.search = true;
        // The second address has no listener. The search must therefore let Late or Oversized from
        // the first outweigh the plain failure of the second.
        settings.searched = {address, at(ModelServer::unused())};
    }
    LocalModel model(settings);
    QSignalSpy changes(&model, &Model::readinessChanged);
    QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty(), 20000);
    QCOMPARE(int(model.readiness()), readiness);
    QVERIFY(!model.available());

    // A suggestion asked all the same while searching says the same in its failure (one to a
    // set address goes straight to the chat request).
    if (!search)
        return;
    const std::optional<Outcome<Cards>> answer = ask(model, QStringLiteral("Hello"), {});
    QVERIFY(answer);
    QVERIFY(!answer->ok());
    const QString said = answer->failure().description;
    // Each is matched anywhere in the description. The last holds two alternatives, so either
    // wording passes for a server that is not there.
    const QString expected = readiness == int(Model::Readiness::Late) ? QStringLiteral("within")
                             : readiness == int(Model::Readiness::Oversized)
                                 ? QStringLiteral("larger than 256 KB")
                                 : QStringLiteral("could not be reached|No local model server");
    QVERIFY2(QRegularExpression(expected).match(said).hasMatch(), qPrintable(said));
}

// Takes one model object through three settings: a working server, an address that is refused, and
// another working server. The refusal in between must not stick.
void TestServers::reconfigure()
{
    ModelServer before, after;
    QVERIFY(before.start() && after.start());
    serve(before, {QStringLiteral("old")});
    serve(after, {QStringLiteral("new")});
    after.script("POST", "/v1/chat/completions", {200, good, 0, {}});

    LocalModel model(::settings(before.base(), {}, 50ms));
    QTRY_VERIFY_WITH_TIMEOUT(model.available(), 20000);
    QCOMPARE(model.name(), QStringLiteral("old"));

    model.configure(::settings(QStringLiteral("http://example.org/v1"), {}));
    // Compared at once, with no wait: an address off this computer is refused inside configure()
    // itself.
    QCOMPARE(model.readiness(), Model::Readiness::Refused);
    QVERIFY(!model.available());

    model.configure(::settings(after.base(), QStringLiteral("new"), 50ms));
    // Availability was just shown to be false, so this wait cannot be met by a leftover from the
    // first server.
    QTRY_VERIFY_WITH_TIMEOUT(model.available(), 20000);
    const std::optional<Outcome<Cards>> answer = ask(model, QStringLiteral("Hello"), {});
    QVERIFY(answer && answer->ok());
    // Being found available costs a server no chat request, and the suggestion goes to the newly
    // set address alone.
    QCOMPARE(posts(before).size(), 0);
    QCOMPARE(posts(after).size(), 1);
}

void TestServers::warm_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("status");

    QTest::newRow("answered") << QStringLiteral("tiny") << 200;
    // With no name set, the warm-up has to use the first listed model, so both rows expect "tiny"
    // in the request. The 500 makes the warm-up itself fail.
    QTest::newRow("first listed, failed") << QString() << 500;
}

void TestServers::warm()
{
    QFETCH(QString, name);
    QFETCH(int, status);

    ModelServer server;
    QVERIFY(server.start());
    serve(server, {QStringLiteral("tiny")});
    server.script("POST", "/v1/chat/completions", {status, good, 0, {}});
    LocalModel model(::settings(server.base(), name, 50ms));
    QTRY_VERIFY_WITH_TIMEOUT(model.available(), 20000);

    const QString notes = QStringLiteral("Florist with two shops");
    bool done = false;
    // The lambda captures nothing and takes parameters instead. Captures would live in the
    // temporary closure, which is gone after this statement while the coroutine may still be
    // suspended; parameters are kept in the coroutine's own frame.
    [](LocalModel& model, QString notes, bool& done) -> QCoro::Task<> {
        co_await model.warm(notes, nullptr);
        done = true;
    }(model, notes, done);
    // Also reached in the failing row, so warm() has to finish normally when the server answers
    // 500.
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
    // A failed warm-up leaves the model as ready as it was.
    QVERIFY(model.available());

    const QList<ModelServer::Request> sent = posts(server);
    QCOMPARE(sent.size(), 1);
    const QJsonObject body = sent.first().json();
    // One token is asked for, so the request carries the whole prompt but next to no reply.
    QCOMPARE(body.value(QLatin1String("max_tokens")).toInt(), 1);
    QCOMPARE(body.value(QLatin1String("model")).toString(), QStringLiteral("tiny"));
    const QJsonArray messages = body.value(QLatin1String("messages")).toArray();
    QCOMPARE(messages.at(0).toObject().value(QLatin1String("content")).toString(),
             chat::instructions());
    // Everything a suggestion sends before the client text, and nothing after it.
    const QString user = messages.at(1).toObject().value(QLatin1String("content")).toString();
    QCOMPARE(user, chat::message(QString(), notes));
    QVERIFY(chat::message(QStringLiteral("Can you start Monday?"), notes).startsWith(user));
    QVERIFY(user.contains(notes));
}

QTEST_MAIN(TestServers)
#include "test_servers.moc"
