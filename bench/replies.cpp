// Reply benchmark: the memory that a model server's answers cost, for the self-check
// (`murmurline --test`, a child process) and for the program with its window (this process):
// an answer of the usual size, then answers far over the 256 KB limit, sent in chunks as
// streaming servers send them, or without end, or in one stream without a length. Every answer
// comes from a server on a thread of this process that writes as fast as the client reads.
//
//   replies [--binary PATH]     (on a display, or with QT_QPA_PLATFORM=offscreen)
#include "app/host.h"
#include "app/platform.h"
#include "coaching/localmodel.h"
#include "session/coach.h"
#include "session/program.h"
#include "support/measure.h"
#include "support/modelserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <vector>

namespace {

struct Kind {
    QString name;
    qint64 filler = 0;
    qint64 chunk = 0;
    bool endless = false;
    bool declared = true;
};

const QByteArray good = ModelServer::completion(QStringLiteral(
    R"({"reply":"I can look at that.","question":"Which day suits you?","check":"Timing"})"));

QList<Kind> kinds()
{
    constexpr qint64 mb = 1024 * 1024;
    return {{QStringLiteral("usual answer (154 bytes)"), 0, 0, false, true},
            {QStringLiteral("100 MB in 4 KB chunks"), 100 * mb, 4096, false, false},
            {QStringLiteral("endless, 4 KB chunks"), 0, 4096, true, false},
            {QStringLiteral("endless, 100-byte chunks"), 0, 100, true, false},
            {QStringLiteral("400 MB, no length, no chunks"), 400 * mb, 0, false, false}};
}

ModelServer::Answer answer(const Kind& kind)
{
    ModelServer::Answer result{200, good, 0, {}};
    result.filler = kind.filler;
    result.chunk = kind.chunk;
    result.endless = kind.endless;
    result.declared = kind.declared;
    return result;
}

// The highest resident memory of a process so far, in MB; from /proc/PID/status.
double peak(const QString& pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return NAN;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return NAN;
}

// Lets this process's peak start again from what it holds now.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// `murmurline --test` against the server: its peak memory and the probe's line.
std::pair<double, QString> selfCheck(const QString& binary, const QString& base)
{
    QProcess program;
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(binary, {QStringLiteral("--test"), QStringLiteral("--model-url"), base,
                           QStringLiteral("--model"), QStringLiteral("tiny")});
    if (!program.waitForStarted(10000))
        return {NAN, QStringLiteral("did not start")};
    const QString pid = QString::number(program.processId());
    double highest = 0;
    // The peak only grows, so the last reading before the end is the figure.
    const bool ended = QTest::qWaitFor(
        [&] {
            const double now = peak(pid);
            if (!std::isnan(now))
                highest = std::max(highest, now);
            return program.state() == QProcess::NotRunning;
        },
        60000);
    if (!ended)
        return {highest, QStringLiteral("did not end within a minute")};
    program.waitForFinished(1000);
    const QList<QByteArray> lines = program.readAllStandardOutput().trimmed().split('\n');
    return {highest, QString::fromUtf8(lines.value(1)).left(70)};
}

// One coaching round in the window against the server: this process's peak memory during it.
double windowRound(Coach& coach, const QString& question)
{
    resetPeak();
    coach.coach(question, 0);
    // A round that never thinks, or never stops, still reads the peak it reached.
    if (QTest::qWaitFor([&] { return coach.engine() == engine::State::Thinking; }, 10000) &&
        !QTest::qWaitFor([&] { return coach.engine() != engine::State::Thinking; }, 60000))
        std::fprintf(stderr, "replies: the window's round did not end within a minute\n");
    // What the network layer still had queued is let go after the reply has ended.
    QTest::qWait(500);
    return peak(QStringLiteral("self"));
}

} // namespace

int main(int argc, char** argv)
{
    // The window saves its frame; this run keeps away from the user's settings.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    const auto application = platform::application(argc, argv);

    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption binary(QStringLiteral("binary"),
                              QStringLiteral("The murmurline program for the self-check runs."),
                              QStringLiteral("PATH"), QStringLiteral(MURMURLINE_BINARY));
    parser.addOption(binary);
    parser.process(*application);

    ServerThread server;
    if (!server.call([](ModelServer& s) { return s.start(); }))
        return 1;
    const QString base = server.call([](ModelServer& s) { return s.base(); });
    server.call([](ModelServer& s) {
        s.script("GET", "/v1/models", {200, ModelServer::listing({QStringLiteral("tiny")}), 0, {}});
        // The warm-up that the model's becoming ready starts must go through, or the model
        // counts as one that answers no chat.
        s.script("POST", "/v1/chat/completions",
                 {200,
                  ModelServer::completion(
                      QStringLiteral(R"({"reply":"Sure.","question":"When?","check":"Scope"})")),
                  0,
                  {}});
    });

    LocalModel::Settings settings;
    settings.url = base;
    settings.name = QStringLiteral("tiny");
    Program program(settings);
    Host host(program.coach);
    if (!host.launch(false))
        return 1;
    if (!QTest::qWaitFor([&] { return program.coach.available(); }, 20000)) {
        std::fprintf(stderr, "replies: the model server was not found ready\n");
        return 1;
    }
    QTest::qWait(1000);

    measure::Table table({QStringLiteral("answer"),
                          QStringLiteral("--test peak MB, median / highest of 5"),
                          QStringLiteral("window peak MB"), QStringLiteral("bytes sent"),
                          QStringLiteral("--test says")});
    int round = 0;
    for (const Kind& kind : kinds()) {
        server.call(
            [&](ModelServer& s) { s.script("POST", "/v1/chat/completions", answer(kind)); });
        const qint64 before = server.call([](ModelServer& s) { return s.sent(); });
        // The self-check's peak varies by some 15 MB from run to run, whatever the answer
        // (the threads' allocator arenas), so it runs five times.
        std::vector<double> tested;
        QString said;
        for (int run = 0; run < 5; ++run) {
            const auto [highest, line] = selfCheck(parser.value(binary), base);
            tested.push_back(highest);
            said = line;
        }
        // A new question each round, so that the Coach does not take it for the same one.
        const double shown = windowRound(
            program.coach,
            QStringLiteral("Could you do the second location by Friday, %1?").arg(++round));
        const qint64 sent = server.call([](ModelServer& s) { return s.sent(); }) - before;
        table.row({kind.name,
                   measure::fixed(measure::percentile(tested, 50), 1) + QStringLiteral(" / ") +
                       measure::fixed(measure::percentile(tested, 100), 1),
                   measure::fixed(shown, 1), QString::number(sent), said});
    }
    table.print();
    return 0;
}
