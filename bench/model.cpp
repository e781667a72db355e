// Model benchmark: llama.cpp's server on pinned cores, a GGUF model, and the real Coach and
// LocalModel asking it for cards, as in a call: the time from the end of the client's voice to
// the model's cards for the first question of a session and for later ones, with and without
// the warm-up, and the server's CPU time.
//
// The end of the voice is taken as the moment the recognizer's final words reach the Coach
// (bench_endtoend measures the recognizer's own delay); the Coach then waits its 0.85 s pause.
//
// A relay between LocalModel and the server reads the server's timings. With --real the requests
// and answers pass unchanged. Models with random weights write random text, so without it the
// relay makes every answer the same length: it asks the server for exactly --tokens tokens
// (max_tokens and ignore_eos, without the answer schema, whose grammar random text could never
// end) and hands LocalModel a fixed valid card triple in place of the text. Warm-ups pass
// unchanged.
//
// With --quality FILE it asks instead for the cards of every client sentence of
// bench/data/calls.txt and of the five practice questions, each without notes and with a short
// project brief, through LocalModel (the program's request and its reading of the answer), and
// measures them (model/quality.h, the screening itself; "all of these" counts the answers that
// pass every test and repeat no five words of the client); every answer goes to FILE as JSON for
// bench_modelwindow, which lays them out in the window. --show N prints the cards of N of the
// sentences in full.
//
// With --python PYTHON the server is PyPI's llama-cpp-python instead (python -m llama_cpp.server).
//
//   bench_model --server PATH --model FILE.gguf --cores 0-3 [--template NAME] [--tokens 120]
//               [--questions 4] [--label TEXT] [--real] [--quality FILE [--show 10]]
#include "base/text.h"
#include "coaching/guide.h"
#include "coaching/localmodel.h"
#include "coaching/screening.h"
#include "listening/capture.h"
#include "model/quality.h"
#include "session/coach.h"
#include "support/finish.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <map>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// No capture: the benchmark feeds the Coach the recognizer's words itself.
class NoCapture : public Capture {
public:
    QCoro::Task<Outcome<Snapshot>> snapshot() override
    {
        co_return Failure{QStringLiteral("no capture in this benchmark")};
    }
    std::unique_ptr<CaptureStream> stream(const App&, const AudioServer&,
                                          std::function<void(Failure)>) override
    {
        return nullptr;
    }
};

// What the server reported for one request.
struct Timings {
    int promptTokens = 0;
    int cachedTokens = 0;
    double promptMs = 0;
    int generatedTokens = 0;
    double generatedMs = 0;
};

// The relay: plain HTTP/1.1 on loopback, one request per connection, as LocalModel sends them.
class Relay : public QObject {
public:
    // tokens == 0: requests and answers pass unchanged.
    Relay(QString upstream, int tokens) : m_upstream(std::move(upstream)), m_tokens(tokens)
    {
        m_network.setProxy(QNetworkProxy::NoProxy);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        });
    }
    bool start() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QString base() const
    {
        return QStringLiteral("http://127.0.0.1:%1/v1").arg(m_server.serverPort());
    }

    // A fixed sampling seed for every suggestion, so that a run repeats; none when negative.
    int seed = -1;
    QList<Timings> suggestions;
    // The latest suggestion's text as the server wrote it, and why it stopped.
    QString content;
    QString finish;
    // Without, a warm-up is answered at once and never reaches the server.
    bool passWarmups = true;
    int warmups = 0;
    int warmupsDone = 0;

private:
    void read(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        qsizetype length = 0;
        for (const QByteArray& line : lines)
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        if (buffer.size() < end + 4 + length)
            return;
        const QByteArray body = buffer.mid(end + 4, length);
        m_buffers.remove(socket);
        const QByteArray path = start.value(1);
        QNetworkRequest request(QUrl(m_upstream + QString::fromLatin1(path.mid(3))));
        if (start.value(0) == "GET") {
            forward(socket, m_network.get(request), false, false);
            return;
        }
        QJsonObject json = QJsonDocument::fromJson(body).object();
        const bool warmup = json.value(QLatin1String("max_tokens")).toInt() == 1;
        if (warmup) {
            ++warmups;
            if (!passWarmups) {
                ++warmupsDone;
                socket->write(
                    "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
                socket->disconnectFromHost();
                return;
            }
        }
        // The program's own bytes: a parsed and written object would sort its members, the
        // schema's properties too, and the server would then ask for them in that order.
        QByteArray sent = body;
        if (!warmup && seed >= 0)
            sent = "{\"seed\":" + QByteArray::number(seed) + ',' + body.mid(1);
        if (!warmup && m_tokens > 0) {
            json.insert(QStringLiteral("max_tokens"), m_tokens);
            json.insert(QStringLiteral("ignore_eos"), true);
            json.remove(QStringLiteral("response_format"));
            sent = QJsonDocument(json).toJson(QJsonDocument::Compact);
        }
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        forward(socket, m_network.post(request, sent), !warmup, warmup);
    }

    void forward(QTcpSocket* socket, QNetworkReply* reply, bool suggestion, bool warmup)
    {
        connect(socket, &QTcpSocket::disconnected, reply, &QNetworkReply::abort);
        connect(reply, &QNetworkReply::finished, this, [=, this] {
            reply->deleteLater();
            QByteArray body = reply->readAll();
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (warmup)
                ++warmupsDone;
            if (suggestion && status != 200) {
                content = QString::fromUtf8(body);
                finish = QStringLiteral("status %1").arg(status);
            }
            if (suggestion && status == 200) {
                QJsonObject json = QJsonDocument::fromJson(body).object();
                const QJsonObject timings = json.value(QLatin1String("timings")).toObject();
                suggestions.append({timings.value(QLatin1String("prompt_n")).toInt(),
                                    timings.value(QLatin1String("cache_n")).toInt(),
                                    timings.value(QLatin1String("prompt_ms")).toDouble(),
                                    timings.value(QLatin1String("predicted_n")).toInt(),
                                    timings.value(QLatin1String("predicted_ms")).toDouble()});
                const QJsonObject choice =
                    json.value(QLatin1String("choices")).toArray().first().toObject();
                content = choice.value(QLatin1String("message"))
                              .toObject()
                              .value(QLatin1String("content"))
                              .toString();
                finish = choice.value(QLatin1String("finish_reason")).toString();
            }
            if (suggestion && status == 200 && m_tokens > 0) {
                QJsonObject json = QJsonDocument::fromJson(body).object();
                const QJsonObject triple{
                    {QStringLiteral("reply"), QStringLiteral("Let me check both sites first.")},
                    {QStringLiteral("question"), QStringLiteral("Which site matters most?")},
                    {QStringLiteral("check"), QStringLiteral("Confirm what the quote covers.")}};
                const QJsonObject message{
                    {QStringLiteral("role"), QStringLiteral("assistant")},
                    {QStringLiteral("content"),
                     QString::fromUtf8(QJsonDocument(triple).toJson(QJsonDocument::Compact))}};
                json.insert(QStringLiteral("choices"),
                            QJsonArray{QJsonObject{
                                {QStringLiteral("index"), 0},
                                {QStringLiteral("message"), message},
                                {QStringLiteral("finish_reason"), QStringLiteral("stop")}}});
                body = QJsonDocument(json).toJson(QJsonDocument::Compact);
            }
            if (socket->state() != QAbstractSocket::ConnectedState)
                return;
            socket->write("HTTP/1.1 " + QByteArray::number(status ? status : 502) +
                          " X\r\nContent-Type: application/json\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
    }

    QString m_upstream;
    int m_tokens;
    QTcpServer m_server;
    QNetworkAccessManager m_network;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

// CPU seconds the process has used so far (user and system).
double cpu(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // utime and stime are the 14th and 15th fields; the list starts at the 3rd.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / sysconf(_SC_CLK_TCK);
}

// Client sentences of one call, said one after another.
const QStringList sentences{
    QStringLiteral("Hi thanks for making the time today we run two florist shops in the city"),
    QStringLiteral("Could you include our second location as well in the new booking system"),
    QStringLiteral("We need it working before the Mother's Day rush which is about six weeks away"),
    QStringLiteral("What would it cost if we only did the online orders first and the rest later"),
    QStringLiteral("And who would look after it when something breaks on a busy Saturday morning"),
    QStringLiteral("Our staff are not very technical so training matters a lot to us")};
const QString notes = QStringLiteral(
    "Florist, two shops, wants online ordering and a shared booking calendar. Budget about "
    "eight thousand dollars. Owner decides; her manager runs the second shop.");

struct Server {
    QProcess process;
    QString base;
};

bool launch(Server& server, const QCommandLineParser& options, quint16 port)
{
    const QString threads = options.value(QStringLiteral("threads"));
    QStringList arguments{QStringLiteral("-c"), options.value(QStringLiteral("cores"))};
    // PyPI's llama-cpp-python and its OpenAI-compatible server, or llama.cpp's own.
    const bool python = options.isSet(QStringLiteral("python"));
    if (python)
        arguments << options.value(QStringLiteral("python")) << QStringLiteral("-m")
                  << QStringLiteral("llama_cpp.server") << QStringLiteral("--model")
                  << options.value(QStringLiteral("model")) << QStringLiteral("--host")
                  << QStringLiteral("127.0.0.1") << QStringLiteral("--port")
                  << QString::number(port) << QStringLiteral("--n_threads") << threads
                  << QStringLiteral("--n_threads_batch") << threads << QStringLiteral("--n_ctx")
                  << QStringLiteral("4096");
    else
        arguments << options.value(QStringLiteral("server")) << QStringLiteral("-m")
                  << options.value(QStringLiteral("model")) << QStringLiteral("--host")
                  << QStringLiteral("127.0.0.1") << QStringLiteral("--port")
                  << QString::number(port) << QStringLiteral("-t") << threads
                  << QStringLiteral("-c") << QStringLiteral("4096") << QStringLiteral("-np")
                  << QStringLiteral("1") << QStringLiteral("--cache-reuse")
                  << QStringLiteral("256");
    if (options.isSet(QStringLiteral("template")) && !python)
        arguments << QStringLiteral("--chat-template") << options.value(QStringLiteral("template"));
    server.process.setStandardOutputFile(QProcess::nullDevice());
    server.process.setStandardErrorFile(QProcess::nullDevice());
    server.process.start(QStringLiteral("taskset"), arguments);
    if (!server.process.waitForStarted())
        return false;
    server.base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    for (int i = 0; i < 600; ++i) {
        QNetworkReply* reply =
            network.get(QNetworkRequest(QUrl(server.base + (python ? "/v1/models" : "/health"))));
        // Unfinished after 2 s counts as not ready yet.
        const bool finished = QTest::qWaitFor([reply] { return reply->isFinished(); }, 2000);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        delete reply;
        if (finished && status == 200)
            return true;
        if (server.process.state() != QProcess::Running)
            return false;
        QTest::qWait(200);
    }
    return false;
}

// One session on a fresh server: optionally the warm-up, then the questions one by one.
bool session(const QCommandLineParser& options, bool warm, int questions)
{
    Server server;
    if (!launch(server, options,
                quint16(QStringLiteral("18%1").arg(getpid() % 900 + 100).toInt()))) {
        std::fprintf(stderr, "bench_model: the server did not start\n");
        return false;
    }
    // taskset execs the server, so its process is the server's.
    const qint64 pid = server.process.processId();
    Relay relay(server.base + "/v1", options.isSet(QStringLiteral("real"))
                                         ? 0
                                         : options.value(QStringLiteral("tokens")).toInt());
    if (!relay.start())
        return false;
    relay.passWarmups = warm;

    LocalModel::Settings settings;
    settings.url = relay.base();
    settings.interval = 1s;
    // Long enough to time a slow model; the program itself gives up after 30 s.
    settings.timeout = 600s;
    LocalModel model(settings);
    NoCapture capture;
    Coach coach(model, capture, nullptr);
    coach.setBrief(notes);
    if (!QTest::qWaitFor([&] { return model.available(); }, 20000)) {
        std::fprintf(stderr, "bench_model: the model never became ready\n");
        return false;
    }
    // The Coach warms a model as it becomes ready, and again when listening starts, with the
    // notes of the moment; the client's first words come once both are done.
    const auto warmed = [&](int count) {
        return QTest::qWaitFor([&] { return relay.warmupsDone >= count; }, 600000);
    };
    bool done = warmed(1);
    coach.warm();
    if (!done || !warmed(2)) {
        std::fprintf(stderr, "bench_model: the warm-ups did not end (%d of %d)\n",
                     relay.warmupsDone, relay.warmups);
        return false;
    }

    const QString label = options.value(QStringLiteral("label"));
    for (int i = 0; i < questions; ++i) {
        const double before = cpu(server.process.processId());
        QElapsedTimer clock;
        clock.start();
        const qsizetype asked = relay.suggestions.size();
        bool thinking = false;
        const auto watch = QObject::connect(&coach, &Coach::engineChanged, [&] {
            thinking = thinking || coach.engine() == engine::State::Thinking;
        });
        coach.receive(sentences.value(i % sentences.size()), true);
        // The new question's own answer: the model was asked, and it has answered since.
        const bool answered = QTest::qWaitFor(
            [&] { return thinking && coach.engine() != engine::State::Thinking; }, 660000);
        QObject::disconnect(watch);
        const double seconds = double(clock.elapsed()) / 1000.0;
        const double used = cpu(server.process.processId()) - before;
        if (!answered || relay.suggestions.size() == asked) {
            std::printf("%s | %s | %d | no answer (%s)\n", qPrintable(label), warm ? "yes" : "no",
                        i + 1, qPrintable(engine::label(coach.engine())));
            return false;
        }
        // A real model's cards may be screened out or unreadable: the guide's stay, and the
        // time is still the time the answer took.
        const QString shown = coach.engine() == engine::State::Model
                                  ? QString()
                                  : QStringLiteral(" (%1)").arg(engine::label(coach.engine()));
        const Timings t = relay.suggestions.last();
        std::printf("%s | %s | %d | %.1f%s%s | %d (%d cached) in %.1f s | %d in %.1f s | %.1f s\n",
                    qPrintable(label), warm ? "yes" : "no", i + 1, seconds,
                    seconds > 30 ? " (over the 30 s limit)" : "", qPrintable(shown), t.promptTokens,
                    t.cachedTokens, t.promptMs / 1000, t.generatedTokens, t.generatedMs / 1000,
                    used);
        std::fflush(stdout);
        // The client speaks again a few seconds after the cards came.
        QTest::qWait(3000);
    }
    Q_UNUSED(pid);
    server.process.kill();
    server.process.waitForFinished();
    return true;
}

// The client sentences the cards are measured on: the practice questions, then the call
// sentences of the accuracy benchmark, each once.
QStringList clientSentences()
{
    QStringList list = examples();
    QFile file(QStringLiteral(MURMURLINE_BENCH_DATA "/calls.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QString sentence = QString::fromUtf8(line).trimmed();
        if (!sentence.isEmpty() && !sentence.startsWith(u'#') && !list.contains(sentence))
            list << sentence;
    }
    return list;
}

// A brief of the kind a user writes before a call: who they are, the client, what was agreed.
const QString projectBrief = QStringLiteral(
    "Freelance graphic designer. Client: Rosa, owner of two florist shops. Agreed so far: a "
    "brochure and a website refresh, drafts in three weeks. Rosa approves all changes.");

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

QString share(int part, int whole)
{
    return QStringLiteral("%1 of %2 (%3 %)")
        .arg(part)
        .arg(whole)
        .arg(whole ? 100.0 * part / whole : 0.0, 0, 'f', 0);
}

// Every sentence without and with the brief, on one fresh server; the answers go to `path`.
bool measure(const QCommandLineParser& options, const QString& path)
{
    const QStringList sentences = clientSentences();
    if (sentences.size() <= examples().size()) {
        std::fprintf(stderr, "bench_model: no call sentences in %s\n", MURMURLINE_BENCH_DATA);
        return false;
    }
    Server server;
    if (!launch(server, options,
                quint16(QStringLiteral("19%1").arg(getpid() % 900 + 100).toInt()))) {
        std::fprintf(stderr, "bench_model: the server did not start\n");
        return false;
    }
    Relay relay(server.base + "/v1", 0);
    if (!relay.start())
        return false;
    relay.seed = 1;
    LocalModel::Settings settings;
    settings.url = relay.base();
    settings.interval = 1s;
    settings.timeout = 600s;
    LocalModel model(settings);
    if (!QTest::qWaitFor([&] { return model.available(); }, 20000)) {
        std::fprintf(stderr, "bench_model: the model never became ready\n");
        return false;
    }

    const QString label = options.value(QStringLiteral("label"));
    const int show = options.value(QStringLiteral("show")).toInt();
    // The sentences shown in full: the practice questions and call sentences spread over the set.
    QList<qsizetype> shown;
    for (qsizetype i = 0; i < examples().size() && shown.size() < show; ++i)
        shown << i;
    const qsizetype calls = sentences.size() - examples().size();
    for (qsizetype k = 0; shown.size() < show && k < calls; ++k)
        shown << examples().size() + k * calls / std::max<qsizetype>(1, show - examples().size());

    QJsonArray answers;
    for (const bool briefed : {false, true}) {
        int parsed = 0, accepted = 0, asks = 0, first = 0, reminders = 0, echoes = 0, copies = 0,
            ordered = 0, helpful = 0;
        std::map<QString, int> rules, failures;
        QList<double> seconds, tokens;
        for (qsizetype i = 0; i < sentences.size(); ++i) {
            const QString& client = sentences[i];
            const QString brief = briefed ? projectBrief : QString();
            QElapsedTimer clock;
            clock.start();
            const Outcome<Cards> outcome =
                finish(model.suggest(client, brief, std::make_shared<Cancellation>()));
            seconds << double(clock.elapsed()) / 1000.0;
            if (!relay.suggestions.isEmpty())
                tokens << relay.suggestions.last().generatedTokens;
            QJsonObject answer{{QStringLiteral("client"), client},
                               {QStringLiteral("brief"), brief},
                               {QStringLiteral("content"), relay.content},
                               {QStringLiteral("finish"), relay.finish},
                               {QStringLiteral("parsed"), outcome.ok()}};
            ordered += quality::inCardOrder(relay.content);
            if (!outcome) {
                ++failures[outcome.failure().description];
                answer.insert(QStringLiteral("failure"), outcome.failure().description);
            } else {
                const Cards& cards = outcome.value();
                ++parsed;
                const QString rule = quality::rejection(cards, client);
                const bool passes = acceptable(cards, client);
                accepted += passes;
                if (!passes)
                    ++rules[rule];
                const bool ask = quality::oneQuestion(cards.question);
                const bool person = quality::firstPerson(cards.reply);
                const bool remind = quality::reminder(cards.check);
                const int echo = quality::echoed(cards, client);
                asks += ask;
                first += person;
                reminders += remind;
                echoes += echo >= quality::echoWords;
                const bool copied = quality::copiesSchema(cards);
                copies += copied;
                answer.insert(QStringLiteral("copiesSchema"), copied);
                // Every test passed: cards a user could take as they are.
                helpful +=
                    passes && !copied && ask && person && remind && echo < quality::echoWords;
                answer.insert(QStringLiteral("reply"), cards.reply);
                answer.insert(QStringLiteral("question"), cards.question);
                answer.insert(QStringLiteral("check"), cards.check);
                answer.insert(QStringLiteral("accepted"), passes);
                answer.insert(QStringLiteral("rule"), rule);
                answer.insert(QStringLiteral("oneQuestion"), ask);
                answer.insert(QStringLiteral("firstPerson"), person);
                answer.insert(QStringLiteral("reminder"), remind);
                answer.insert(QStringLiteral("echoed"), echo);
            }
            answers.append(answer);
            if (briefed && shown.contains(i)) {
                std::printf("%s, with the brief | \"%s\"\n", qPrintable(label), qPrintable(client));
                if (outcome) {
                    const Cards& cards = outcome.value();
                    std::printf("  SAY: %s\n  ASK NEXT: %s\n  CHECK: %s\n  screening: %s\n",
                                qPrintable(text::line(cards.reply)),
                                qPrintable(text::line(cards.question)),
                                qPrintable(text::line(cards.check)),
                                acceptable(cards, client)
                                    ? "passes"
                                    : qPrintable(QStringLiteral("rejected (%1)")
                                                     .arg(quality::rejection(cards, client))));
                } else {
                    std::printf("  not read: %s\n  the model wrote: %s\n",
                                qPrintable(outcome.failure().description),
                                qPrintable(text::line(relay.content)));
                }
                std::fflush(stdout);
            }
        }
        const int all = int(sentences.size());
        QStringList rejected, unread;
        for (const auto& [rule, count] : rules)
            rejected << QStringLiteral("\"%1\" %2").arg(rule).arg(count);
        for (const auto& [why, count] : failures)
            unread << QStringLiteral("%1 %2").arg(why).arg(count);
        std::printf("%s | %s | parse %s | pass the screening %s | rejected for %s | one question "
                    "%s | first person %s | reminder %s | repeat the client %s | copy a schema "
                    "description %s | members in card order %s | all of these %s | median answer "
                    "%.1f s, %.0f tokens | not read: %s\n",
                    qPrintable(label), briefed ? "brief" : "no notes",
                    qPrintable(share(parsed, all)), qPrintable(share(accepted, all)),
                    rejected.isEmpty() ? "-" : qPrintable(rejected.join(QStringLiteral(", "))),
                    qPrintable(share(asks, all)), qPrintable(share(first, all)),
                    qPrintable(share(reminders, all)), qPrintable(share(echoes, all)),
                    qPrintable(share(copies, all)), qPrintable(share(ordered, all)),
                    qPrintable(share(helpful, all)), median(seconds), median(tokens),
                    unread.isEmpty() ? "-" : qPrintable(unread.join(QStringLiteral("; "))));
        std::fflush(stdout);
    }
    server.process.kill();
    server.process.waitForFinished();

    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "bench_model: cannot write %s\n", qPrintable(path));
        return false;
    }
    out.write(QJsonDocument(QJsonObject{{QStringLiteral("label"), label},
                                        {QStringLiteral("answers"), answers}})
                  .toJson(QJsonDocument::Indented));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    options.addOptions(
        {{QStringLiteral("server"), QStringLiteral("llama-server binary"), QStringLiteral("PATH")},
         {QStringLiteral("python"),
          QStringLiteral("a Python with llama-cpp-python[server], instead of llama-server"),
          QStringLiteral("PATH")},
         {QStringLiteral("model"), QStringLiteral("GGUF file"), QStringLiteral("FILE")},
         {QStringLiteral("cores"), QStringLiteral("CPU list for taskset"), QStringLiteral("LIST"),
          QStringLiteral("0-3")},
         {QStringLiteral("threads"), QStringLiteral("server threads"), QStringLiteral("N"),
          QStringLiteral("4")},
         {QStringLiteral("template"), QStringLiteral("llama-server chat template"),
          QStringLiteral("NAME")},
         {QStringLiteral("tokens"), QStringLiteral("tokens per answer"), QStringLiteral("N"),
          QStringLiteral("120")},
         {QStringLiteral("questions"), QStringLiteral("questions per session"), QStringLiteral("N"),
          QStringLiteral("4")},
         {QStringLiteral("label"), QStringLiteral("first column"), QStringLiteral("TEXT"),
          QStringLiteral("model")},
         {QStringLiteral("real"), QStringLiteral("real weights: answers pass unchanged")},
         {QStringLiteral("quality"),
          QStringLiteral("measure the cards of every client sentence; answers to FILE"),
          QStringLiteral("FILE")},
         {QStringLiteral("show"), QStringLiteral("sentences whose cards are printed in full"),
          QStringLiteral("N"), QStringLiteral("0")}});
    options.process(application);
    if ((!options.isSet(QStringLiteral("server")) && !options.isSet(QStringLiteral("python"))) ||
        !options.isSet(QStringLiteral("model"))) {
        std::fprintf(stderr, "bench_model: --server (or --python) and --model are needed\n");
        return 2;
    }
    if (options.isSet(QStringLiteral("quality")))
        return measure(options, options.value(QStringLiteral("quality"))) ? 0 : 1;
    const int questions = options.value(QStringLiteral("questions")).toInt();
    bool ok = true;
    for (const bool warm : {false, true})
        ok = session(options, warm, questions) && ok;
    return ok ? 0 : 1;
}
