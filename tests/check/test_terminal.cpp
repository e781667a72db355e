#include "support/modelserver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

namespace {

// Moves the cursor, colours the text, rings the bell, rubs out what came before and starts a
// C1 control sequence: what a server could write to the user's terminal through its words.
const QString sequences = QStringLiteral("\u0001\u0007\u001B[31m\b\b\u007F\u0085\u009B2J");

QByteArray card(const QString& reply)
{
    return ModelServer::completion(QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("reply"), reply},
                                  {QStringLiteral("question"), QStringLiteral("When?")},
                                  {QStringLiteral("check"), QStringLiteral("Scope")}})
            .toJson(QJsonDocument::Compact)));
}

struct Run {
    QByteArray out;
    QByteArray err;
    int code = -1;
};

// The self-check as a process; the fixture answers from this thread, so the wait keeps the
// event loop running.
Run check(const QString& url, const QString& name, const QStringList& extra = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MURMURLINE_MODEL_URL"), url);
    environment.insert(QStringLiteral("MURMURLINE_MODEL"), name);
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(MURMURLINE_BINARY), QStringList{QStringLiteral("--test")} + extra);
    Run run;
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

// The first byte a terminal would act on: a C0 control other than the line feed, DEL, or a C1
// control in UTF-8; -1 when there is none.
qsizetype control(const QByteArray& bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar byte = uchar(bytes.at(i));
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F)
            return i;
        if (byte == 0xC2 && i + 1 < bytes.size() && uchar(bytes.at(i + 1)) >= 0x80 &&
            uchar(bytes.at(i + 1)) <= 0x9F)
            return i;
    }
    return -1;
}

} // namespace

// Whatever a model server or a setting puts in the self-check's lines reaches the terminal as
// text: the rule for text from elsewhere is applied, and controls left are written as escapes.
class TestTerminal : public QObject {
    Q_OBJECT
private slots:
    void serverWords_data();
    void serverWords();
    void settingWords();
};

void TestTerminal::serverWords_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("shown");

    QTest::newRow("cards") << 200 << card(QStringLiteral("We") + sequences + QStringLiteral(" can"))
                           << QByteArray(R"(["We[31m 2J can", "When?", "Scope"])");
    QTest::newRow("NUL inside a card")
        << 200 << card(QStringLiteral("We") + QChar(u'\0') + QStringLiteral(" can"))
        << QByteArray(R"(["We can", "When?", "Scope"])");
    QTest::newRow("the server's own message")
        << 500
        << QJsonDocument(QJsonObject{{QStringLiteral("error"),
                                      QJsonObject{{QStringLiteral("message"),
                                                   QStringLiteral("out") + sequences +
                                                       QStringLiteral(" of memory")}}}})
               .toJson(QJsonDocument::Compact)
        << QByteArray("The local model server answered 500: out[31m 2J of memory");
    QTest::newRow("a plain-text error")
        << 503 << (QStringLiteral("busy") + sequences).toUtf8()
        << QByteArray("The local model server answered 503: busy[31m 2J");
}

void TestTerminal::serverWords()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, shown);

    ModelServer server;
    QVERIFY(server.start());
    server.script("GET", "/v1/models",
                  {200, ModelServer::listing({QStringLiteral("tiny")}), 0, {}});
    server.script("POST", "/v1/chat/completions", {status, body, 0, {}});

    const Run run = check(server.base(), QStringLiteral("tiny"));
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out, "Passed 5 guide cases\n" + shown + '\n');
    QCOMPARE(control(run.out), qsizetype(-1));
    QCOMPARE(control(run.err), qsizetype(-1));
}

// Text the user gave, quoted back in a warning on standard error or in the advice on standard
// output, is escaped rather than obeyed.
void TestTerminal::settingWords()
{
    ModelServer server;
    QVERIFY(server.start());
    server.script("GET", "/v1/models",
                  {200, ModelServer::listing({QStringLiteral("phi3")}), 0, {}});
    server.script("POST", "/v1/chat/completions", {200, card(QStringLiteral("Sure.")), 0, {}});

    const QString name = QStringLiteral("ti\u001B[2Jny");
    Run run = check(server.base(), name, {QStringLiteral("--b\u001B]0;x\u0007ad")});
    QCOMPARE(run.code, 0);
    QCOMPARE(control(run.out), qsizetype(-1));
    QCOMPARE(control(run.err), qsizetype(-1));
    QVERIFY2(run.err.contains(R"(--b\x1b]0;x\x07ad)"), run.err.constData());
    QVERIFY2(run.out.contains(R"(the model "ti\x1b[2Jny")"), run.out.constData());

    // An address refused before anything is asked.
    run = check(QStringLiteral("http://127.0.0.1:%1/v1\u001B[31m\n").arg(server.port()),
                QStringLiteral("tiny"));
    QCOMPARE(run.code, 0);
    QCOMPARE(control(run.out), qsizetype(-1));
    QCOMPARE(control(run.err), qsizetype(-1));
    QVERIFY2(run.err.contains(R"(\x1b[31m\x0a)"), run.err.constData());
}

QTEST_GUILESS_MAIN(TestTerminal)
#include "test_terminal.moc"
