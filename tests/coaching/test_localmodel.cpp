/*
 * Puts LocalModel in front of scripted ModelServer fixtures on the loopback address and checks how
 * its calls end when the network misbehaves. A test scripts a reply for a method and path, builds
 * a model on the server's address, sends a text, and then looks at both ends: the outcome, and the
 * requests, drops and connections the server counted. ask waits for an outcome, while start hands
 * back a slot at once so that a test can cancel the call or destroy the model midway. A delay of
 * -1 in a script holds the reply back.
 */
#include "suggestion.h"

#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

// The local model service over the network: its time-outs, refused and closed connections,
// cancellation, availability probes, refused addresses, no proxy and no redirects.
class TestLocalModel : public QObject {
    Q_OBJECT
private slots:
    void slowAnswer();
    void refusedConnection();
    void cancellation();
    void cancelledBefore();
    void availability_data();
    void availability();
    void serverGoesDown();
    void slowProbe();
    void closedWhileWaiting_data();
    void closedWhileWaiting();
    void refusedAddress_data();
    void refusedAddress();
    void noProxy();
    void noRedirect();
};

// The reply is held, so the 300 ms limit set on the model is what ends the call. The figure comes
// back in the expected text, so the two have to change together.
void TestLocalModel::slowAnswer()
{
    ModelServer server;
    QVERIFY(server.start());
    server.script("POST", "/v1/chat/completions", {200, good, -1, {}});
    LocalModel::Settings slow = ::settings(server.base(), QStringLiteral("tiny"));
    slow.timeout = 300ms;
    LocalModel model(slow);

    const std::optional<Outcome<Cards>> answer = ask(model, QStringLiteral("Hi"), QString());
    QVERIFY(answer);
    QVERIFY(!answer->ok());
    QVERIFY2(answer->failure().description.contains(QStringLiteral("did not answer within 300 ms")),
             why(*answer).constData());
    // The request is given up, not left open.
    QTRY_COMPARE_WITH_TIMEOUT(server.dropped(), 1, 20000);
}

void TestLocalModel::refusedConnection()
{
    const QString url = QStringLiteral("http://127.0.0.1:%1/v1").arg(ModelServer::unused());
    // With an empty name the model needs the listing before it can post, so the second round shows
    // that a refusal at that earlier step gives the same message.
    for (const QString& name : {QStringLiteral("tiny"), QString()}) {
        LocalModel model(::settings(url, name));
        const std::optional<Outcome<Cards>> answer = ask(model, QStringLiteral("Hi"), QString());
        QVERIFY(answer);
        QVERIFY(!answer->ok());
        QCOMPARE(answer->failure().description,
                 QStringLiteral("The local model server at %1 could not be reached (Connection "
                                "refused).")
                     .arg(url));
    }
}

void TestLocalModel::cancellation()
{
    ModelServer server;
    QVERIFY(server.start());
    server.script("POST", "/v1/chat/completions", {200, good, -1, {}});
    LocalModel model(::settings(server.base(), QStringLiteral("tiny")));

    const auto cancellation = std::make_shared<Cancellation>();
    const Slot slot = start(model, QStringLiteral("Hi"), QString(), cancellation);
    // The POST must have arrived and the slot still be empty before the cancel, otherwise the test
    // could pass on a call that had not left yet or was already over.
    QTRY_COMPARE_WITH_TIMEOUT(posts(server).size(), 1, 20000);
    QVERIFY(!slot->has_value());
    cancellation->cancel();
    QTRY_VERIFY_WITH_TIMEOUT(slot->has_value(), 20000);
    QVERIFY(!(*slot)->ok());
    QTRY_COMPARE_WITH_TIMEOUT(server.dropped(), 1, 20000);
}

void TestLocalModel::cancelledBefore()
{
    ModelServer server;
    QVERIFY(server.start());
    server.script("POST", "/v1/chat/completions", {200, good, 0, {}});
    LocalModel model(::settings(server.base(), QStringLiteral("tiny")));

    const auto cancellation = std::make_shared<Cancellation>();
    cancellation->cancel();
    const Slot slot = start(model, QStringLiteral("first"), QString(), cancellation);
    // No event loop has run since start, so the failure has to be delivered within the call
    // itself.
    QVERIFY(slot->has_value());
    QVERIFY(!(*slot)->ok());

    // Only the second call reaches the server.
    const std::optional<Outcome<Cards>> answer = ask(model, QStringLiteral("second"), QString());
    QVERIFY(answer && answer->ok());
    const QList<ModelServer::Request> sent = posts(server);
    QCOMPARE(sent.size(), 1);
    QVERIFY(sent.first().body.contains("second"));
}

// A row gives the server's state and listing, the configured name and the expected verdict. A name
// without a tag matches the tag latest: tiny finds tiny:latest but not tiny:7b. An empty name
// accepts whatever is listed, yet an empty listing still counts as unavailable.
void TestLocalModel::availability_data()
{
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("listing");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("available");

    const QByteArray both = ModelServer::listing({QStringLiteral("phi3"), QStringLiteral("tiny")});
    QTest::newRow("server down") << false << 200 << both << QStringLiteral("tiny") << false;
    QTest::newRow("lists the model") << true << 200 << both << QStringLiteral("tiny") << true;
    QTest::newRow("lists others only")
        << true << 200 << ModelServer::listing({QStringLiteral("phi3")}) << QStringLiteral("tiny")
        << false;
    QTest::newRow("tag left out") << true << 200
                                  << ModelServer::listing({QStringLiteral("tiny:latest")})
                                  << QStringLiteral("tiny") << true;
    QTest::newRow("other tag") << true << 200 << ModelServer::listing({QStringLiteral("tiny:7b")})
                               << QStringLiteral("tiny") << false;
    QTest::newRow("no name, any model") << true << 200 << both << QString() << true;
    QTest::newRow("no name, no models")
        << true << 200 << ModelServer::listing({}) << QString() << false;
    QTest::newRow("error status") << true << 500 << both << QStringLiteral("tiny") << false;
    QTest::newRow("listing not JSON")
        << true << 200 << QByteArray("tiny") << QStringLiteral("tiny") << false;
}

void TestLocalModel::availability()
{
    QFETCH(bool, up);
    QFETCH(int, status);
    QFETCH(QByteArray, listing);
    QFETCH(QString, name);
    QFETCH(bool, available);

    ModelServer server;
    if (up) {
        QVERIFY(server.start());
        server.script("GET", "/v1/models", {status, listing, 0, {}});
    }
    const QString url =
        up ? server.base() : QStringLiteral("http://127.0.0.1:%1/v1").arg(ModelServer::unused());
    // The 50 ms interval lets several probes pass within the test, which shows that the signal
    // follows a change of the verdict and not each probe.
    LocalModel model(::settings(url, name, 50ms));
    QSignalSpy changes(&model, &LocalModel::availableChanged);
    QVERIFY(!model.available());

    if (available) {
        QTRY_VERIFY_WITH_TIMEOUT(model.available(), 20000);
        QCOMPARE(changes.count(), 1);
    }
    // Later probes with the same answer change nothing.
    if (up)
        QTRY_VERIFY_WITH_TIMEOUT(server.count("GET", "/v1/models") >= 4, 20000);
    else
        QTest::qWait(300);
    // With no server there are no requests to count, so that row waits 300 ms instead, about six
    // intervals.
    QCOMPARE(model.available(), available);
    QCOMPARE(changes.count(), available ? 1 : 0);
}

void TestLocalModel::serverGoesDown()
{
    ModelServer server;
    QVERIFY(server.start());
    server.script("GET", "/v1/models",
                  {200, ModelServer::listing({QStringLiteral("tiny")}), 0, {}});
    LocalModel model(::settings(server.base(), QStringLiteral("tiny"), 50ms));
    QSignalSpy changes(&model, &LocalModel::availableChanged);

    QTRY_VERIFY_WITH_TIMEOUT(model.available(), 20000);
    QCOMPARE(changes.count(), 1);

    // Read before the stop, because the model keeps the address it was built with and can find the
    // server again only on this port.
    const quint16 port = server.port();
    server.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!model.available(), 20000);
    QCOMPARE(changes.count(), 2);

    // And back again on the same port.
    QVERIFY(server.start(port));
    QTRY_VERIFY_WITH_TIMEOUT(model.available(), 20000);
    QCOMPARE(changes.count(), 3);
}

void TestLocalModel::slowProbe()
{
    ModelServer server;
    QVERIFY(server.start());
    server.script("GET", "/v1/models",
                  {200, ModelServer::listing({QStringLiteral("tiny")}), -1, {}});
    LocalModel::Settings slow = ::settings(server.base(), QStringLiteral("tiny"), 50ms);
    // A probe may now take 2 s while the interval is 50 ms. About six intervals fit into the 300
    // ms wait below, and the count must still be 1 after them.
    slow.probe = 2s;
    LocalModel model(slow);

    // A probe that is still out is not doubled; once it times out, the next one goes.
    QTRY_COMPARE_WITH_TIMEOUT(server.count("GET", "/v1/models"), qsizetype(1), 20000);
    QTest::qWait(300);
    QCOMPARE(server.count("GET", "/v1/models"), qsizetype(1));
    QTRY_VERIFY_WITH_TIMEOUT(server.count("GET", "/v1/models") >= 2, 20000);
    QVERIFY(server.dropped() >= 1);
    QVERIFY(!model.available());
}

void TestLocalModel::closedWhileWaiting_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("waiting for the answer")
        << QStringLiteral("tiny") << QByteArray("/v1/chat/completions");
    QTest::newRow("waiting for the listing") << QString() << QByteArray("/v1/models");
}

// Destroys the model while its call is held at either of two steps: the chat request, or the
// listing that an unnamed model fetches first.
void TestLocalModel::closedWhileWaiting()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, path);

    ModelServer server;
    QVERIFY(server.start());
    server.script("GET", "/v1/models",
                  {200, ModelServer::listing({QStringLiteral("tiny")}), -1, {}});
    server.script("POST", "/v1/chat/completions", {200, good, -1, {}});
    auto model = std::make_unique<LocalModel>(::settings(server.base(), name));

    const Slot slot = start(*model, QStringLiteral("Hi"), QString());
    const QByteArray method = path.endsWith("models") ? "GET" : "POST";
    // With no name, the start-up probe and the suggestion's own listing are both held.
    QTRY_COMPARE_WITH_TIMEOUT(server.count(method, path), qsizetype(name.isEmpty() ? 2 : 1), 20000);
    model.reset();
    // The event loop has not run since the reset, so the destructor itself must have ended the
    // call. The slot is shared and outlives the model.
    QVERIFY(slot->has_value());
    QVERIFY(!(*slot)->ok());
    QTest::qWait(100);
    // A POST after the listing was abandoned would mean that the suggestion had gone on without
    // its model.
    QCOMPARE(posts(server).size(), name.isEmpty() ? 0 : 1);
}

void TestLocalModel::refusedAddress_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::newRow("user name that looks like the host")
        << QStringLiteral("http://127.0.0.1@127.0.0.1:%1/v1");
    QTest::newRow("user and password") << QStringLiteral("http://user:pw@127.0.0.1:%1/v1");
    QTest::newRow("not http") << QStringLiteral("ftp://127.0.0.1:%1/v1");
    QTest::newRow("query") << QStringLiteral("http://127.0.0.1:%1/v1?next=1");
}

void TestLocalModel::refusedAddress()
{
    QFETCH(QString, pattern);

    // The fixture really listens where the refused address points, to see that nothing arrives.
    ModelServer server;
    QVERIFY(server.start());
    server.script("GET", "/v1/models",
                  {200, ModelServer::listing({QStringLiteral("tiny")}), 0, {}});
    server.script("POST", "/v1/chat/completions", {200, good, 0, {}});
    // The 50 ms interval gives periodic probes a chance to betray themselves during the 300 ms
    // wait further down.
    LocalModel model(::settings(pattern.arg(server.port()), QStringLiteral("tiny"), 50ms));
    QVERIFY(!model.refusal().isEmpty());
    QVERIFY(!model.refusal().contains(QStringLiteral("pw")));

    const std::optional<Outcome<Cards>> answer = ask(model, QStringLiteral("Hi"), QString());
    QVERIFY(answer);
    QVERIFY(!answer->ok());
    // The caller gets the same text that refusal() holds, so the check above that the password is
    // absent covers this message too.
    QCOMPARE(answer->failure().description, model.refusal());
    QTest::qWait(300);
    QVERIFY(!model.available());
    QCOMPARE(server.connections(), 0);
}

void TestLocalModel::noProxy()
{
    ModelServer server;
    ModelServer proxy;
    QVERIFY(server.start());
    QVERIFY(proxy.start());
    server.script("POST", "/v1/chat/completions", {200, good, 0, {}});
    // An HTTP proxy is sent the full URL in the request line, which is why the path scripted here
    // is a whole address.
    proxy.script("POST",
                 "http://127.0.0.1:" + QByteArray::number(server.port()) + "/v1/chat/completions",
                 {200, good, 0, {}});
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
    LocalModel model(::settings(QStringLiteral("http://localhost:%1/v1").arg(server.port()),
                                QStringLiteral("tiny")));
    const std::optional<Outcome<Cards>> answer = ask(model, QStringLiteral("Hi"), QString());
    // The application proxy belongs to the whole process. It is reset before the checks, since a
    // failing QVERIFY returns at once and would leave it set for the tests that follow.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));

    QVERIFY(answer && answer->ok());
    QCOMPARE(posts(server).size(), 1);
    QCOMPARE(proxy.connections(), 0);
}

void TestLocalModel::noRedirect()
{
    ModelServer server;
    ModelServer elsewhere;
    QVERIFY(server.start());
    QVERIFY(elsewhere.start());
    elsewhere.script("POST", "/v1/chat/completions", {200, good, 0, {}});
    // A 307 asks for the same method again, but GET is scripted as well, so a client that switched
    // methods would find an answer too.
    elsewhere.script("GET", "/v1/chat/completions", {200, good, 0, {}});
    server.script(
        "POST", "/v1/chat/completions",
        {307, {}, 0, "Location: " + elsewhere.base().toLatin1() + "/chat/completions\r\n"});
    LocalModel model(::settings(server.base(), QStringLiteral("tiny")));

    const std::optional<Outcome<Cards>> answer = ask(model, QStringLiteral("Hi"), QString());
    QVERIFY(answer);
    QVERIFY(!answer->ok());
    QCOMPARE(answer->failure().code, 307);
    // The target could have answered with a good completion; no connection to it shows that the
    // Location header was not followed.
    QCOMPARE(elsewhere.connections(), 0);
}

// Runs the tests with a QCoreApplication, which gives the network code an event loop without
// needing a display. The moc output is included after it because the Q_OBJECT class is defined in
// a source file.
QTEST_GUILESS_MAIN(TestLocalModel)
#include "test_localmodel.moc"
