#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    QString out;
    QString err;
    bool finished;
    int code;
};

// Runs the program on an X display that does not exist: anything that opens a window fails.
Run run(const QStringList& arguments, const QString& platform = QStringLiteral("xcb"))
{
    // The smoke run saves the window's frame; not in the user's own settings.
    const QTemporaryDir settings;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":4711"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), settings.path());
    // A closed port, so nothing waits on a real server.
    environment.insert(QStringLiteral("MURMURLINE_MODEL_URL"),
                       QStringLiteral("http://127.0.0.1:9/v1"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(MURMURLINE_BINARY), arguments);
    const bool finished = process.waitForFinished(60000);
    if (!finished)
        process.kill();
    return {QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError()),
            finished && process.exitStatus() == QProcess::NormalExit, process.exitCode()};
}

} // namespace

// The real program's answers to --help, --version and options it does not know.
class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void help_data();
    void help();
    void version();
    void unknownOption();
};

void TestCommandLine::help_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")};
    QTest::newRow("-h with other options")
        << QStringList{QStringLiteral("--smoke"), QStringLiteral("-h"), QStringLiteral("--foo")};
}

// The usage comes without a window: there is no display to open one on.
void TestCommandLine::help()
{
    QFETCH(QStringList, arguments);
    const Run result = run(arguments);
    QVERIFY2(result.finished && result.code == 0, qPrintable(result.err));
    QVERIFY2(result.out.startsWith(QStringLiteral("Usage: ")), qPrintable(result.out));
    QVERIFY2(result.out.contains(QStringLiteral("murmurline [options]")), qPrintable(result.out));
    for (const char* named :
         {"--test", "--smoke", "--model-url <URL>", "--model <NAME>", "--version",
          "MURMURLINE_MODEL_URL", "MURMURLINE_MODEL ", "MURMURLINE_SPEECH_MODELS",
          "QT_QPA_PLATFORM", "--speech-model <NAME|FOLDER>", "--download-speech-model <NAME>",
          "MURMURLINE_SPEECH_MODEL ", "HF_HUB_CACHE", "HF_ENDPOINT"})
        QVERIFY2(result.out.contains(QLatin1String(named)), named);
    QCOMPARE(result.err, QString());
}

void TestCommandLine::version()
{
    const Run result = run({QStringLiteral("--version")});
    QVERIFY2(result.finished && result.code == 0, qPrintable(result.err));
    QCOMPARE(result.out, QStringLiteral("Murmurline " MURMURLINE_VERSION "\n"));
    QCOMPARE(result.err, QString());
}

// An option the program does not know is named once on standard error, and the window opens
// all the same.
void TestCommandLine::unknownOption()
{
    const Run result = run({QStringLiteral("--fullscreen"), QStringLiteral("--smoke")},
                           QStringLiteral("offscreen"));
    QVERIFY2(result.finished && result.code == 0, qPrintable(result.err));
    QCOMPARE(result.out, QStringLiteral("UI true 3 Practice guide\n"));
    // Qt may add its own lines about the environment; the program's is one line of its own.
    QStringList ours;
    for (const QString& line : result.err.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(QStringLiteral("murmurline")))
            ours << line;
    }
    QCOMPARE(ours, QStringList{QStringLiteral(
                       "murmurline: unknown option --fullscreen (murmurline --help lists the "
                       "options)")});
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_commandline.moc"
