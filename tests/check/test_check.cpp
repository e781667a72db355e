/*
 * Starts two separate programs as child processes and judges them from outside, by exit status,
 * output and error text. The real binary must pass its self-check wherever --test stands among the
 * arguments, while the fault binary must stop on a failed condition. Both go through run(), which
 * gathers the results into a Run. The two paths come from macros that the build has to define as
 * string literals.
 */
#include <QProcess>
#include <QTest>

namespace {
struct Run {
    QString out;
    QString err;
    QProcess::ExitStatus status;
    int code;
};

Run run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A closed port, so the probe fails fast and never waits on a real server.
    environment.insert(QStringLiteral("MURMURLINE_MODEL_URL"),
                       QStringLiteral("http://127.0.0.1:9/v1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        process.kill();
    return {QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError()), process.exitStatus(),
            process.exitCode()};
}
} // namespace

class TestCheck : public QObject {
    Q_OBJECT
private slots:
    void selfCheck_data();
    void selfCheck();
    void failedCondition();
};

void TestCheck::selfCheck_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("alone") << QStringList{QStringLiteral("--test")};
    QTest::newRow("test wins over smoke")
        << QStringList{QStringLiteral("--smoke"), QStringLiteral("--test")};
    QTest::newRow("any position") << QStringList{QStringLiteral("extra"), QStringLiteral("--test")};
}

void TestCheck::selfCheck()
{
    QFETCH(QStringList, arguments);
    const Run result = run(QStringLiteral(MURMURLINE_BINARY), arguments);
    QCOMPARE(result.status, QProcess::NormalExit);
    QCOMPARE(result.code, 0);
    // Skipping empty parts drops the piece after the final newline, so two printed lines count as
    // 2 and not 3.
    const QStringList lines = result.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QStringLiteral("Passed 5 guide cases"));
    // With the model address on a closed port, this line's wording is left open and only its
    // presence is required.
    QVERIFY(!lines.at(1).isEmpty());
    QVERIFY2(!result.err.contains(QStringLiteral("Precondition failed")), qPrintable(result.err));
}

void TestCheck::failedCondition()
{
    const Run result = run(QStringLiteral(CHECK_FAULT_BINARY), {});
    // An abnormal end may be reported as CrashExit or just as a nonzero code, so either one
    // counts.
    QVERIFY(result.status == QProcess::CrashExit || result.code != 0);
    QVERIFY2(result.err.contains(QStringLiteral("Precondition failed")), qPrintable(result.err));
    QVERIFY2(result.err.contains(QStringLiteral("main")), qPrintable(result.err));
    QVERIFY2(result.err.contains(QStringLiteral("108")), qPrintable(result.err));
    // 108 fails before anything is printed.
    QCOMPARE(result.out, QString());
}

QTEST_GUILESS_MAIN(TestCheck)
#include "test_check.moc"
