/*
 * Launches the real binary with --test while a ModelServer inside this process plays the model,
 * then checks the two output lines and the error text. The rows hold placeholders because the
 * ports are known only at run time. probe() therefore starts and scripts the server first, stops
 * it again for rows that want it down, fills in the placeholders and only then launches the child.
 */
#include "support/modelserver.h"

#include <QProcess>
#include <QTest>

// The self-check's model probe, run as the real program against the fixture server.
class TestModelProbe : public QObject {
    Q_OBJECT
private slots:
    void probe_data();
    void probe();
};

void TestModelProbe::probe_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("variable");
    QTest::addColumn<bool>("up");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("error");

    // The reply, question and check that probe() scripts, in that order, as the program prints
    // them on one line.
    const QString triple = QStringLiteral(
        "[\"I can look at the second site.\", \"Which services does it need?\", \"Scope change\"]");
    // %1 is the fixture's base address, %2 a port where nothing listens, %3 the fixture's port.
    QTest::newRow("answer") << QStringList{QStringLiteral("--test")} << QStringLiteral("%1") << true
                            << triple << QString();
    // The variable names the closed port and the argument the fixture, so the cards can appear
    // only if the argument is preferred.
    QTest::newRow("command line beats the environment")
        << QStringList{QStringLiteral("--model-url=%1"), QStringLiteral("--test")}
        << QStringLiteral("http://127.0.0.1:%2/v1") << true << triple << QString();
    QTest::newRow("nothing listens")
        << QStringList{QStringLiteral("--test")} << QStringLiteral("http://127.0.0.1:%2/v1")
        << false
        << QStringLiteral(
               "The local model server at http://127.0.0.1:%2/v1 could not be reached (Connection "
               "refused).")
        << QString();
    QTest::newRow("address refused")
        << QStringList{QStringLiteral("--test"), QStringLiteral("--model-url"),
                       QStringLiteral("http://user@127.0.0.1:%3/v1")}
        << QStringLiteral("%1") << true << QStringLiteral("The model server address")
        << QStringLiteral("holds a user name or password");
}

void TestModelProbe::probe()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, variable);
    QFETCH(bool, up);
    QFETCH(QString, line);
    QFETCH(QString, error);

    ModelServer server;
    QVERIFY(server.start());
    server.script(
        "POST", "/v1/chat/completions",
        {200,
         ModelServer::completion(QStringLiteral(
             R"({"reply":"I can look at the second site.","question":"Which services does it need?","check":"Scope change"})")),
         0,
         {}});
    // Taken before the server may be stopped. The port for %3 is read later, but the one row that
    // uses it keeps the server up.
    const QString base = server.base();
    const QString unused = QString::number(ModelServer::unused());
    if (!up)
        server.stop();
    const auto fill = [&](QString value) {
        return value.replace(QLatin1String("%1"), base)
            .replace(QLatin1String("%2"), unused)
            .replace(QLatin1String("%3"), QString::number(server.port()));
    };
    for (QString& argument : arguments)
        argument = fill(argument);

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MURMURLINE_MODEL_URL"), fill(variable));
    environment.insert(QStringLiteral("MURMURLINE_MODEL"), QStringLiteral("tiny"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(MURMURLINE_BINARY), arguments);
    // The fixture answers from this thread's event loop, so wait without blocking it.
    QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 60000);

    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QStringList lines =
        QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QStringLiteral("Passed 5 guide cases"));
    // Only the beginning is compared, so a row may give just the stable first words of a longer
    // message.
    QVERIFY2(lines.at(1).startsWith(fill(line)), qPrintable(lines.at(1)));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    if (error.isEmpty()) {
        // Other lines on standard error are tolerated here; only a mention of the model server
        // fails the row.
        QVERIFY2(!err.contains(QStringLiteral("model server")), qPrintable(err));
    } else {
        QVERIFY2(err.contains(error), qPrintable(err));
        // The fixture is still listening in this case, so a count of zero shows that the address
        // was turned down before any connection was made.
        QCOMPARE(server.connections(), 0);
    }
}

QTEST_GUILESS_MAIN(TestModelProbe)
#include "test_modelprobe.moc"
