/*
 * Runs LocalModel against a scripted HTTP fixture to check which answers it accepts, which it
 * refuses, and with what message. A test starts a server, scripts its answers, builds a LocalModel
 * on the server's base address, and calls ask(), which turns the coroutine result into a plain
 * value. The fixture usually lives on the test's own thread, so nothing is answered unless the
 * event loop runs; the tests for bodies far above the limit use a ServerThread instead. The cases
 * cover the exact byte limit, huge or endless bodies, implausible model ids, and completions
 * stopped by the token limit.
 */
#include "coaching/localmodel.h"
#include "support/modelserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <optional>

using namespace std::chrono_literals;

namespace {

// Waits for a suggestion while the event loop runs, so that the fixture on this thread answers.
std::optional<Outcome<Cards>> ask(LocalModel& model)
{
    // The result lives in shared storage because the wait below can give up while the coroutine is
    // still suspended; a late answer then writes to memory the coroutine co-owns, not to a dead
    // stack frame. For the same reason the lambda takes parameters and captures nothing:
    // parameters are copied into the coroutine frame, while captures would go with the temporary
    // lambda.
    auto slot = std::make_shared<std::optional<Outcome<Cards>>>();
    [](QCoro::Task<Outcome<Cards>> task, auto into) -> QCoro::Task<> {
        *into = co_await std::move(task);
    }(model.suggest(QStringLiteral("Can you do it by Friday?"), QStringLiteral("Florist"), nullptr),
                                                    slot);
    // An empty return means that nothing arrived in 20 seconds, which callers keep apart from a
    // failure the model reported.
    if (!QTest::qWaitFor([&] { return slot->has_value(); }, 20000))
        return std::nullopt;
    return *slot;
}

// With a minute between probes, repeated probing stays out of the 20 seconds ask() may wait;
// modelIds() shortens the interval because it depends on probes.
LocalModel::Settings settings(const QString& url, const QString& name)
{
    LocalModel::Settings result;
    result.url = url;
    result.name = name;
    result.interval = 60s;
    return result;
}

// size_data() subtracts the length of this body, so its wording can change without moving the
// limit cases, but size() compares the reply text literally.
const QByteArray good = ModelServer::completion(QStringLiteral(
    R"({"reply":"I can look at that.","question":"Which day suits you?","check":"Timing"})"));

// Builds the completion by hand so that cutOff() can choose the finish_reason. The content is a
// string inside the outer JSON, so text cut in the middle still travels in a well-formed body.
QByteArray finished(const QString& content, const QString& reason)
{
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
                              {QStringLiteral("content"), content}};
    const QJsonObject choice{{QStringLiteral("index"), 0},
                             {QStringLiteral("message"), message},
                             {QStringLiteral("finish_reason"), reason}};
    return QJsonDocument(QJsonObject{{QStringLiteral("choices"), QJsonArray{choice}}})
        .toJson(QJsonDocument::Compact);
}

// For messages: the failure's description, or nothing when the call succeeded.
QByteArray why(const Outcome<Cards>& outcome)
{
    return outcome ? QByteArray() : outcome.failure().description.toUtf8();
}

// More than four times the bound below, so a client that read such a body to its end would clearly
// fail the check on bytes sent.
constexpr qint64 huge = 100 * 1024 * 1024;
// Whatever the kernel's loopback buffers take in before the client's abort lands, far below the
// bodies sent.
constexpr qint64 taken = 24 * 1024 * 1024;

} // namespace

// How much of the server's answers Murmurline reads, and what it makes of answers it cannot use.
class TestReplyLimits : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls the _data slot first, then the slot of the same name once per row, so column
    // names and types have to match the QFETCH lines.
    void size_data();
    void size();
    void oversized_data();
    void oversized();
    void modelIds_data();
    void modelIds();
    void cutOff_data();
    void cutOff();
};

void TestReplyLimits::size_data()
{
    QTest::addColumn<qint64>("filler");
    QTest::addColumn<bool>("declared");
    QTest::addColumn<qint64>("chunk");
    QTest::addColumn<bool>("read");

    // Filler that brings the whole body to exactly the limit. If the JSON took 300 bytes of
    // 262,144, room would be 261,844, and one more byte of filler would make 262,145.
    const qint64 room = LocalModel::answerLimit - good.size();
    // The zero is spelled as a qint64 because Qt Test checks a row's values against the column
    // types, and a plain 0 is an int.
    QTest::newRow("at the limit, declared") << room << true << qint64(0) << true;
    QTest::newRow("at the limit, undeclared") << room << false << qint64(0) << true;
    QTest::newRow("at the limit, in 4 KB chunks") << room << false << qint64(4096) << true;
    QTest::newRow("one byte over, declared") << room + 1 << true << qint64(0) << false;
    QTest::newRow("one byte over, undeclared") << room + 1 << false << qint64(0) << false;
    QTest::newRow("one byte over, in 4 KB chunks") << room + 1 << false << qint64(4096) << false;
}

void TestReplyLimits::size()
{
    QFETCH(qint64, filler);
    QFETCH(bool, declared);
    QFETCH(qint64, chunk);
    QFETCH(bool, read);

    ModelServer server;
    QVERIFY(server.start());
    ModelServer::Answer answer{200, good, 0, {}};
    // Blanks after the JSON keep it valid, so only the size decides.
    answer.filler = filler;
    answer.declared = declared;
    answer.chunk = chunk;
    server.script("POST", "/v1/chat/completions", answer);
    // With a name set, the suggestion needs no listing, so scripting the chat path is enough.
    LocalModel model(::settings(server.base(), QStringLiteral("tiny")));

    const std::optional<Outcome<Cards>> result = ask(model);
    // Checks that an outcome arrived, not that it was a success. QVERIFY returns from the test on
    // failure, so the dereferences below are not reached with an empty optional.
    QVERIFY(result);
    if (read) {
        QVERIFY2(result->ok(), why(*result).constData());
        QCOMPARE(result->value().reply, QStringLiteral("I can look at that."));
    } else {
        QVERIFY(!result->ok());
        QCOMPARE(result->failure().description,
                 QStringLiteral("The local model server at %1 sent an answer larger than 256 KB, "
                                "far more than Murmurline ever needs; it was refused.")
                     .arg(server.base()));
    }
}

void TestReplyLimits::oversized_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("declared");
    // Chunked pieces of this size that never end, when positive.
    QTest::addColumn<qint64>("chunk");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("path");

    const QByteArray chat("/v1/chat/completions");
    const QString tiny = QStringLiteral("tiny");
    QTest::newRow("answer, declared") << 200 << true << qint64(0) << tiny << chat;
    QTest::newRow("answer, undeclared") << 200 << false << qint64(0) << tiny << chat;
    // The limit has to hold for error bodies too, not just for successful answers.
    QTest::newRow("error status") << 500 << false << qint64(0) << tiny << chat;
    // Streaming servers send pieces like these; each reaches the client as a piece of its own.
    QTest::newRow("answer, endless, 4 KB chunks") << 200 << false << qint64(4096) << tiny << chat;
    QTest::newRow("answer, endless, 100-byte chunks")
        << 200 << false << qint64(100) << tiny << chat;
    QTest::newRow("error status, endless, 4 KB chunks")
        << 500 << false << qint64(4096) << tiny << chat;
    // With no name and no probe answered yet, the suggestion lists the models itself.
    QTest::newRow("listing") << 200 << false << qint64(0) << QString() << QByteArray("/v1/models");
    QTest::newRow("listing, endless, 4 KB chunks")
        << 200 << false << qint64(4096) << QString() << QByteArray("/v1/models");
}

void TestReplyLimits::oversized()
{
    QFETCH(int, status);
    QFETCH(bool, declared);
    QFETCH(qint64, chunk);
    QFETCH(QString, name);
    QFETCH(QByteArray, path);

    // The server writes from a thread of its own, as fast as a server in another process would.
    ServerThread server;
    // The fixture belongs to another thread, so the test reaches it through call() and not
    // directly.
    QVERIFY(server.call([](ModelServer& s) { return s.start(); }));
    const QString base = server.call([](ModelServer& s) { return s.base(); });
    const bool listing = path.endsWith("models");
    ModelServer::Answer answer{
        status, listing ? ModelServer::listing({QStringLiteral("tiny")}) : good, 0, {}};
    answer.filler = huge;
    answer.declared = declared;
    answer.chunk = chunk;
    // A positive chunk size also makes the body endless, so in those rows the transfer stops when
    // the client hangs up.
    answer.endless = chunk > 0;
    server.call([&](ModelServer& s) {
        if (listing) {
            s.script("GET", path, answer);
            // A good chat answer stands ready in the listing rows, so a client that carried on
            // after the refused listing would succeed and fail the test.
            s.script("POST", "/v1/chat/completions", {200, good, 0, {}});
        } else {
            s.script("POST", path, answer);
        }
    });
    LocalModel model(::settings(base, name));

    const std::optional<Outcome<Cards>> result = ask(model);
    QVERIFY(result);
    QVERIFY(!result->ok());
    QVERIFY2(result->failure().description.contains(QStringLiteral("larger than 256 KB")),
             qPrintable(result->failure().description));
    // The client ends the connection; by then only a small part of the body has gone out, so
    // no more than that can have been held on this side. A server thread writing small chunks
    // under the sanitizers on a busy machine can take a minute to see the close: the deadline
    // only bounds a hang.
    QTRY_COMPARE_WITH_TIMEOUT(server.call([](ModelServer& s) { return s.open(); }), qsizetype(0),
                              180000);
    // Read after the open connections have dropped to zero, so the figure is final.
    const qint64 sent = server.call([](ModelServer& s) { return s.sent(); });
    QVERIFY2(sent < taken, qPrintable(QString::number(sent)));
    // A refused listing leaves no model to ask, hence no chat request; a refused chat answer is
    // not retried, hence exactly one.
    QCOMPARE(server.call([](ModelServer& s) { return s.count("POST", "/v1/chat/completions"); }),
             qsizetype(listing ? 0 : 1));
}

void TestReplyLimits::modelIds_data()
{
    QTest::addColumn<QStringList>("ids");
    // An empty value means that no id in the listing is usable and the suggestion has to fail.
    QTest::addColumn<QString>("used");

    // These two sit on either side of the boundary: an id of 256 characters is accepted, one of
    // 257 is skipped.
    const QString longest(256, u'm');
    const QString tooLong(257, u'm');
    const QString absurd(100000, u'x');
    QTest::newRow("plausible first")
        << QStringList{QStringLiteral("phi3"), absurd} << QStringLiteral("phi3");
    QTest::newRow("absurd first is passed over")
        << QStringList{absurd, QStringLiteral("phi3")} << QStringLiteral("phi3");
    QTest::newRow("longest that passes") << QStringList{longest} << longest;
    QTest::newRow("one longer is passed over")
        << QStringList{tooLong, QStringLiteral("tiny")} << QStringLiteral("tiny");
    QTest::newRow("nothing plausible") << QStringList{absurd} << QString();
}

void TestReplyLimits::modelIds()
{
    QFETCH(QStringList, ids);
    QFETCH(QString, used);

    ModelServer server;
    QVERIFY(server.start());
    server.script("GET", "/v1/models", {200, ModelServer::listing(ids), 0, {}});
    server.script("POST", "/v1/chat/completions", {200, good, 0, {}});
    // The empty name makes the model take its id from the listing.
    LocalModel::Settings fast = ::settings(server.base(), QString());
    fast.interval = 50ms;
    LocalModel model(fast);

    // Two probes have answered, so the availability stands for this listing.
    QTRY_VERIFY_WITH_TIMEOUT(server.count("GET", "/v1/models") >= 2, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(model.available(), !used.isEmpty(), 20000);
    const std::optional<Outcome<Cards>> result = ask(model);
    QVERIFY(result);
    const QList<ModelServer::Request>& requests = server.requests();
    // The iterator stays good through the checks below because no event loop runs in between, so
    // the fixture cannot record another request.
    const auto post =
        std::find_if(requests.begin(), requests.end(),
                     [](const ModelServer::Request& r) { return r.method == "POST"; });
    if (used.isEmpty()) {
        QVERIFY(!result->ok());
        QVERIFY2(result->failure().description.contains(QStringLiteral("lists no models")),
                 qPrintable(result->failure().description));
        // The failure has to come before any chat request goes out.
        QVERIFY(post == requests.end());
        return;
    }
    QVERIFY2(result->ok(), why(*result).constData());
    QVERIFY(post != requests.end());
    QCOMPARE(post->json().value(QLatin1String("model")).toString(), used);
    // An absurd id of 100,000 characters would break this bound by itself, so it cannot have
    // slipped into the request anywhere.
    QVERIFY(post->body.size() < 16 * 1024);
}

void TestReplyLimits::cutOff_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("failure");

    const QString whole =
        QStringLiteral(R"({"reply":"Sure.","question":"When?","check":"Timing"})");
    const QString cut = QStringLiteral(R"({"reply":"Sure, I can look at every detail of)");
    const QString atLimit = QStringLiteral(
        "The model's answer was cut off at the limit of 180 tokens before it was complete.");
    QTest::newRow("cut at the limit") << finished(cut, QStringLiteral("length")) << atLimit;
    QTest::newRow("prose at the limit")
        << finished(QStringLiteral("Sure! Here is"), QStringLiteral("length")) << atLimit;
    // The finish reason alone does not condemn an answer: a complete JSON object is accepted even
    // when the token limit was reached.
    QTest::newRow("complete at the limit")
        << finished(whole, QStringLiteral("length")) << QString();
    // The same cut text as in the first row, but without the length reason, so the failure names
    // the malformed JSON and not the limit.
    QTest::newRow("cut for another reason")
        << finished(cut, QStringLiteral("stop"))
        << QStringLiteral("The model's answer is not a JSON object.");
}

void TestReplyLimits::cutOff()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, failure);

    ModelServer server;
    QVERIFY(server.start());
    server.script("POST", "/v1/chat/completions", {200, body, 0, {}});
    LocalModel model(::settings(server.base(), QStringLiteral("tiny")));

    const std::optional<Outcome<Cards>> result = ask(model);
    QVERIFY(result);
    if (failure.isEmpty()) {
        QVERIFY2(result->ok(), why(*result).constData());
        // The extra parentheses keep the commas inside the braces from being read as macro
        // argument separators.
        QCOMPARE(result->value(), (Cards{QStringLiteral("Sure."), QStringLiteral("When?"),
                                         QStringLiteral("Timing")}));
    } else {
        QVERIFY(!result->ok());
        QCOMPARE(result->failure().description, failure);
    }
}

// Runs the slots under a QCoreApplication, which provides the event loop ask() waits on without
// needing a display.
QTEST_GUILESS_MAIN(TestReplyLimits)
#include "test_replylimits.moc"
