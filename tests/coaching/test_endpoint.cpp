#include "coaching/endpoint.h"

#include <QTest>

class TestEndpoint : public QObject {
    Q_OBJECT
private slots:
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void operationUrl();
};

void TestEndpoint::accepted_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("base");

    const auto row = [](const char* name, const char* address, const char* base) {
        QTest::newRow(name) << QString::fromLatin1(address) << QString::fromLatin1(base);
    };
    row("localhost", "http://localhost:11434/v1", "http://localhost:11434/v1");
    row("localhost in capitals", "http://LOCALHOST:11434/v1", "http://localhost:11434/v1");
    row("127.0.0.1", "http://127.0.0.1:11434/v1", "http://127.0.0.1:11434/v1");
    row("elsewhere in 127/8", "http://127.8.9.10:8080/v1", "http://127.8.9.10:8080/v1");
    row("top of 127/8", "http://127.255.255.254/v1", "http://127.255.255.254/v1");
    row("IPv6 loopback", "http://[::1]:8080/v1", "http://[::1]:8080/v1");
    row("IPv6 loopback written out", "http://[0:0:0:0:0:0:0:1]/v1", "http://[::1]/v1");
    row("https", "https://localhost:8443/v1", "https://localhost:8443/v1");
    row("trailing slash dropped", "http://127.0.0.1:8080/v1/", "http://127.0.0.1:8080/v1");
    row("no path", "http://127.0.0.1:8080", "http://127.0.0.1:8080");
    row("shorthand IPv4 as the URL reads it", "http://127.1:8080/v1", "http://127.0.0.1:8080/v1");
}

void TestEndpoint::accepted()
{
    QFETCH(QString, address);
    QFETCH(QString, base);
    const Outcome<QUrl> result = endpoint(address);
    QVERIFY2(result.ok(), result ? "" : qPrintable(result.failure().description));
    QCOMPARE(result.value().toString(), base);
}

void TestEndpoint::refused_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("reason");

    const QString remote = QStringLiteral("is not on this computer");
    const QString userinfo = QStringLiteral("user name or password");
    const QString malformed = QStringLiteral("is not a valid http or https base URL");
    const auto row = [](const char* name, const char* address, const QString& reason) {
        QTest::newRow(name) << QString::fromLatin1(address) << reason;
    };
    row("other name", "http://example.org/v1", remote);
    row("name that starts like localhost", "http://localhost.example.org:11434/v1", remote);
    row("name that starts like 127", "http://127.0.0.1.example.org/v1", remote);
    row("localhost with a trailing dot", "http://localhost./v1", remote);
    row("private network", "http://192.168.1.10:11434/v1", remote);
    row("all addresses", "http://0.0.0.0:11434/v1", remote);
    row("next to 127/8", "http://128.0.0.1/v1", remote);
    row("other IPv6", "http://[2001:db8::1]:11434/v1", remote);
    row("IPv4 mapped into IPv6", "http://[::ffff:127.0.0.1]/v1", remote);
    row("host hidden behind a user name", "http://127.0.0.1@example.org/v1", userinfo);
    row("localhost as user name", "http://localhost:11434@example.org/v1", userinfo);
    row("user and password", "http://user:pw@localhost:11434/v1", userinfo);
    row("user name even on loopback", "http://user@127.0.0.1/v1", userinfo);
    row("empty", "", QStringLiteral("No model server address was given."));
    row("blank", "   ", QStringLiteral("No model server address was given."));
    row("no scheme", "localhost:11434/v1", malformed);
    row("other scheme", "ftp://localhost/v1", malformed);
    row("file", "file:///tmp/socket", malformed);
    row("no host", "http:///v1", malformed);
    row("port out of range", "http://127.0.0.1:99999/v1", malformed);
    row("space in host", "http://local host/v1", malformed);
    row("query", "http://localhost/v1?key=1", malformed);
    row("fragment", "http://localhost/v1#x", malformed);
    row("words", "not a url", malformed);
}

void TestEndpoint::refused()
{
    QFETCH(QString, address);
    QFETCH(QString, reason);
    const Outcome<QUrl> result = endpoint(address);
    QVERIFY(!result.ok());
    const QString description = result.failure().description;
    QVERIFY2(description.contains(reason), qPrintable(description));
    // A password given by mistake is not repeated in the message.
    QVERIFY2(!description.contains(QStringLiteral(":pw@")), qPrintable(description));
}

void TestEndpoint::operationUrl()
{
    const QUrl base = endpoint(QStringLiteral("http://127.0.0.1:11434/v1/")).value();
    QCOMPARE(::operationUrl(base, QStringLiteral("/models")).toString(),
             QStringLiteral("http://127.0.0.1:11434/v1/models"));
    const QUrl bare = endpoint(QStringLiteral("http://[::1]:8080")).value();
    QCOMPARE(::operationUrl(bare, QStringLiteral("/chat/completions")).toString(),
             QStringLiteral("http://[::1]:8080/chat/completions"));
}

QTEST_GUILESS_MAIN(TestEndpoint)
#include "test_endpoint.moc"
