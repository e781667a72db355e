/*
 * Runs the real self-check against a scripted ModelServer and checks what it prints after the
 * guide cases: the model's cards on the second line and, when the listing lacks the named model,
 * advice on a third. Each test scripts the listing and the completion before calling run(), since
 * the child asks for them as soon as it runs. run() returns the output lines, or an empty list if
 * the child timed out, crashed or exited with a nonzero code.
 */
#include "support/modelserver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

namespace {

const QString triple = QStringLiteral(
    "[\"I can look at the second site.\", \"Which services does it need?\", \"Scope change\"]");

// Builds a completion whose content is a JSON object with the three cards; only the reply varies.
// Going through QJsonDocument escapes line breaks and quotes, so longCards() can pass raw text.
QByteArray answer(const QString& reply)
{
    return ModelServer::completion(QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("reply"), reply},
                                  {QStringLiteral("question"),
                                   QStringLiteral("Which services does it need?")},
                                  {QStringLiteral("check"), QStringLiteral("Scope change")}})
            .toJson(QJsonDocument::Compact)));
}

// Runs the self-check against the fixture; its standard output as lines.
QStringList run(ModelServer& server, const QString& name)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MURMURLINE_MODEL_URL"), server.base());
    environment.insert(QStringLiteral("MURMURLINE_MODEL"), name);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(MURMURLINE_BINARY), {QStringLiteral("--test")});
    // The fixture answers from this thread's event loop, so wait without blocking it.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000)) {
        process.kill();
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

// What the self-check says about the model set-up besides the model's own answer.
class TestProbeAdvice : public QObject {
    Q_OBJECT
private slots:
    void advice_data();
    void advice();
    void longCards();
};

void TestProbeAdvice::advice_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("advice");

    // %1 is the fixture's base address.
    QTest::newRow("named and listed")
        << QStringLiteral("tiny") << 200
        << QStringList{QStringLiteral("phi3"), QStringLiteral("tiny")} << QString();
    // A name without a tag matches the same name listed with the tag latest, so no advice is due.
    QTest::newRow("listed with a tag")
        << QStringLiteral("tiny") << 200 << QStringList{QStringLiteral("tiny:latest")} << QString();
    // Without a configured name there is nothing that could be absent from the list.
    QTest::newRow("no name: the first listed is used")
        << QString() << 200 << QStringList{QStringLiteral("phi3")} << QString();
    // The body is the same empty listing as in the last row, but the 404 means that nothing is
    // known about the models, so no advice may be drawn from it.
    QTest::newRow("listing fails") << QStringLiteral("tiny") << 404 << QStringList() << QString();
    // The listed names are quoted in the server's order, and the wanted name returns at the end as
    // the suggested alias.
    QTest::newRow("not listed")
        << QStringLiteral("tiny") << 200
        << QStringList{QStringLiteral("qwen2.5-1.5b-instruct-q4_k_m.gguf"), QStringLiteral("phi3")}
        << QStringLiteral(
               "The local model server at %1 does not list the model \"tiny\", so the window shows "
               "\"Practice guide only\". It lists \"qwen2.5-1.5b-instruct-q4_k_m.gguf\", \"phi3\": "
               "name one of those with --model, or serve the model under that name (llama.cpp's "
               "server: --alias tiny).");
    QStringList many;
    for (int i = 1; i <= 10; ++i)
        many << QStringLiteral("m%1").arg(i);
    // At most eight names are spelled out; of the ten here, m9 and m10 are only counted, which
    // gives "and 2 more".
    QTest::newRow("many listed")
        << QStringLiteral("tiny") << 200 << many
        << QStringLiteral(
               "The local model server at %1 does not list the model \"tiny\", so the window shows "
               "\"Practice guide only\". It lists \"m1\", \"m2\", \"m3\", \"m4\", \"m5\", \"m6\", "
               "\"m7\", \"m8\" and 2 more: name one of those with --model, or serve the model "
               "under that name (llama.cpp's server: --alias tiny).");
    // With nothing listed there is no other name to propose, so the text only states the
    // consequence.
    QTest::newRow("none listed")
        << QStringLiteral("tiny") << 200 << QStringList()
        << QStringLiteral("The local model server at %1 lists no models, so the model \"tiny\" "
                          "counts as unavailable and the window shows \"Practice guide only\".");
}

void TestProbeAdvice::advice()
{
    QFETCH(QString, name);
    QFETCH(int, status);
    QFETCH(QStringList, listed);
    QFETCH(QString, advice);

    ModelServer server;
    QVERIFY(server.start());
    server.script("GET", "/v1/models", {status, ModelServer::listing(listed), 0, {}});
    // Like llama.cpp's server, the fixture answers whatever model is named.
    server.script("POST", "/v1/chat/completions",
                  {200, answer(QStringLiteral("I can look at the second site.")), 0, {}});

    const QStringList lines = run(server, name);
    QVERIFY2(!lines.isEmpty(), "the self-check did not end normally");
    // value() yields an empty string for an absent line, so short output fails the comparison
    // instead of stopping the test on an index out of range.
    QCOMPARE(lines.value(0), QStringLiteral("Passed 5 guide cases"));
    // The cards are expected in every row, also where advice follows: a model absent from the
    // listing is still asked.
    QCOMPARE(lines.value(1), triple);
    if (advice.isEmpty()) {
        QCOMPARE(lines.size(), 2);
    } else {
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(2), advice.arg(server.base()));
    }
}

void TestProbeAdvice::longCards()
{
    ModelServer server;
    QVERIFY(server.start());
    server.script("GET", "/v1/models",
                  {200, ModelServer::listing({QStringLiteral("tiny")}), 0, {}});
    // A model that ran on for 60,000 characters, with line breaks in its reply.
    QString reply = QStringLiteral("Line one.\nLine two.\r\n");
    // Starts from 21 characters and adds 12 per turn, so 4999 turns end at 60009.
    while (reply.size() < 60000)
        reply += QStringLiteral("More words. ");
    server.script("POST", "/v1/chat/completions", {200, answer(reply), 0, {}});

    const QStringList lines = run(server, QStringLiteral("tiny"));
    // The reply's own line breaks must not reach the output, or the split would find more than two
    // lines.
    QCOMPARE(lines.size(), 2);
    const QString shown = lines.at(1);
    // With the card cut at 300 characters the whole line comes to 353: 2 for the opening, 300, 1
    // for the ellipsis and 50 for the rest. The limit of 400 leaves some room.
    QVERIFY2(shown.size() < 400, qPrintable(shown.left(400)));
    QVERIFY2(shown.startsWith(QStringLiteral("[\"Line one. Line two. More words.")),
             qPrintable(shown));
    // Just one ellipsis, because the two short cards must be shown whole.
    QCOMPARE(shown.count(u'\u2026'), 1);
    QVERIFY(shown.endsWith(
        QStringLiteral("\u2026\", \"Which services does it need?\", \"Scope change\"]")));
    // At most 300 characters of the card, then the ellipsis.
    const qsizetype opening = 2;
    // The opening is the bracket and the quote, so the ellipsis has to stand at index 302.
    QCOMPARE(shown.indexOf(u'\u2026') - opening, qsizetype(300));
}

QTEST_GUILESS_MAIN(TestProbeAdvice)
#include "test_probeadvice.moc"
