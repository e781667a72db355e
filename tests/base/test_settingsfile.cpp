#include "base/settingsfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <sys/stat.h>

namespace {

// False also on a short write. The file is closed as put() returns, so what opens it next finds
// the bytes on disk.
bool put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that can't be opened gives a marker, not empty bytes, so a failed comparison shows which
// of the two happened.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Valid settings holding the very key the tests ask for: if a link to this were followed, value()
// would return a rectangle and the check for an invalid value would fail.
const QByteArray kept = "[General]\nMurmurlineDesk=@Rect(40 30 420 540)\n";

} // namespace

// The settings file read and written safely: what QSettings wrote is read, and whatever else
// sits at the path is neither waited on, followed nor written through.
class TestSettingsFile : public QObject {
    Q_OBJECT

    QTemporaryDir folder;
    QString path;

private slots:
    // Qt Test calls this before each test function and before each data row, so an obstacle from
    // one row is gone before the next is made.
    void init()
    {
        QVERIFY(folder.isValid());
        path = folder.filePath(QStringLiteral("conf/Murmurline.conf"));
        QDir(folder.filePath(QStringLiteral("conf"))).removeRecursively();
        QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("conf"))));
    }

    // Values come back as they went in, other keys stay, and QSettings reads the file too.
    void roundTrip()
    {
        QVERIFY(!QFileInfo::exists(path));
        SettingsFile settings(path);
        QVERIFY(!settings.value(QStringLiteral("MurmurlineDesk")).isValid());
        // A missing file counts as empty settings, not as a problem.
        QVERIFY(settings.problem().isEmpty());

        QVERIFY(settings.setValue(QStringLiteral("MurmurlineDesk"), QRect(40, 30, 420, 540)));
        // A second object on the same file: its save must keep the key written by the first, and
        // the first must then see the new key, so neither may rely on what it read earlier.
        SettingsFile other(path);
        // The slash puts the key in a group, and the comma and quotes have meaning in the INI
        // format, so this value survives only if it is escaped.
        QVERIFY(other.setValue(QStringLiteral("model/name"), QStringLiteral("llama3.2, \"3b\"")));
        QCOMPARE(settings.value(QStringLiteral("MurmurlineDesk")).toRect(),
                 QRect(40, 30, 420, 540));
        QCOMPARE(settings.value(QStringLiteral("model/name")).toString(),
                 QStringLiteral("llama3.2, \"3b\""));

        const QSettings reader(path, QSettings::IniFormat);
        QCOMPARE(reader.value(QStringLiteral("MurmurlineDesk")).toRect(), QRect(40, 30, 420, 540));
        // The mask leaves just the read and write bits for other users, and both must be off.
        QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        // No copies are left beside it.
        QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("Murmurline.conf")});
    }

    // Neither reading nor saving needs TMPDIR: with it missing or no folder, an intact file is
    // read and saved as ever.
    void noTemporaryFolder_data()
    {
        QTest::addColumn<QString>("made");
        QTest::newRow("missing") << QStringLiteral("missing");
        QTest::newRow("a file") << QStringLiteral("file");
        // Like a full one: a folder where no file can be made, whoever runs the test.
        QTest::newRow("nothing can be made there") << QStringLiteral("proc");
    }

    void noTemporaryFolder()
    {
        QFETCH(QString, made);
        const QString temporary = made == QLatin1String("proc")
                                      ? QStringLiteral("/proc")
                                      : folder.filePath(QStringLiteral("tmp"));
        if (made != QLatin1String("proc"))
            QFile::remove(temporary);
        if (made == QLatin1String("file"))
            QVERIFY(put(temporary, "not a folder"));
        QVERIFY(put(path, kept));
        const QByteArray before = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temporary));
        const auto restore = qScopeGuard([&before] { qputenv("TMPDIR", before); });
        // No temporary file can be made. (With TMPDIR missing, Qt falls back to the root
        // folder, where only the superuser can make one.)
        if (made != QLatin1String("missing"))
            QVERIFY(!QTemporaryFile().open());

        SettingsFile settings(path);
        QCOMPARE(settings.value(QStringLiteral("MurmurlineDesk")).toRect(),
                 QRect(40, 30, 420, 540));
        QVERIFY2(settings.problem().isEmpty(), qPrintable(settings.problem()));
        QVERIFY(settings.setValue(QStringLiteral("model/name"), QStringLiteral("tiny")));
        QVERIFY2(settings.problem().isEmpty(), qPrintable(settings.problem()));
        QCOMPARE(settings.value(QStringLiteral("model/name")).toString(), QStringLiteral("tiny"));
        QCOMPARE(settings.value(QStringLiteral("MurmurlineDesk")).toRect(),
                 QRect(40, 30, 420, 540));
        QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("Murmurline.conf")});
    }

    // Values of the same length saved one after the other, within the same millisecond, are
    // each read back as saved, never as a copy read before.
    void sameSizeValues()
    {
        SettingsFile settings(path);
        for (int i = 0; i < 50; ++i) {
            const QRect frame(10 + i % 2, 30, 420, 540);
            QVERIFY(settings.setValue(QStringLiteral("MurmurlineDesk"), frame));
            QCOMPARE(settings.value(QStringLiteral("MurmurlineDesk")).toRect(), frame);
            QCOMPARE(SettingsFile(path).value(QStringLiteral("MurmurlineDesk")).toRect(), frame);
        }
    }

    // What sits at the path is not read, is named, and the next save puts a file of its own in
    // its place; a link's target is never written.
    void unusable_data()
    {
        QTest::addColumn<QString>("made");
        QTest::addColumn<QString>("named");
        QTest::addColumn<bool>("saved");
        QTest::newRow("FIFO") << QStringLiteral("fifo") << QStringLiteral("is a FIFO") << true;
        QTest::newRow("link to a file")
            << QStringLiteral("link") << QStringLiteral("is a symbolic link") << true;
        QTest::newRow("link to a FIFO")
            << QStringLiteral("link to fifo") << QStringLiteral("is a symbolic link") << true;
        QTest::newRow("link to nothing")
            << QStringLiteral("dangling") << QStringLiteral("is a symbolic link") << true;
        // The one row where saving must fail.
        QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("is a folder")
                                << false;
        QTest::newRow("too large")
            << QStringLiteral("large") << QStringLiteral("is larger than 64 KB") << true;
    }

    void unusable()
    {
        QFETCH(QString, made);
        QFETCH(QString, named);
        QFETCH(bool, saved);

        const QString target = folder.filePath(QStringLiteral("target"));
        const QString fifo = folder.filePath(QStringLiteral("fifo"));
        // These two sit beside conf, where init() doesn't clear them, and mkfifo() fails if the
        // name is taken.
        QFile::remove(target);
        QFile::remove(fifo);
        QVERIFY(put(target, kept));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // Each branch puts its obstacle at path. The last writes 46 bytes of valid settings and
        // then sizeLimit line breaks, so the file is 46 bytes over the limit although its start
        // could be read.
        if (made == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (made == QLatin1String("link"))
            QVERIFY(QFile::link(target, path));
        else if (made == QLatin1String("link to fifo"))
            QVERIFY(QFile::link(fifo, path));
        else if (made == QLatin1String("dangling"))
            QVERIFY(QFile::link(folder.filePath(QStringLiteral("nothing")), path));
        else if (made == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else
            QVERIFY(put(path, kept + QByteArray(SettingsFile::sizeLimit, '\n')));

        SettingsFile settings(path);
        // Opening a FIFO that has no writer normally blocks, so getting past this line is itself
        // part of the test.
        QVERIFY(!settings.value(QStringLiteral("MurmurlineDesk")).isValid());
        // The path and the reason must stand together, as in "conf/Murmurline.conf is a FIFO".
        QVERIFY2(settings.problem().contains(path + u' ' + named), qPrintable(settings.problem()));

        QCOMPARE(settings.setValue(QStringLiteral("MurmurlineDesk"), QRect(1, 2, 400, 500)), saved);
        QCOMPARE(contents(target), kept);
        // Writing through the dangling link would have created this file.
        QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("nothing"))));
        QVERIFY(QFileInfo(fifo).isFile() == false && QFileInfo::exists(fifo));
        // The folder must still be there after the failed save; the checks further down need a
        // saved file.
        if (!saved) {
            QVERIFY2(settings.problem().contains(QStringLiteral("could not be saved")),
                     qPrintable(settings.problem()));
            QVERIFY(QFileInfo(path).isDir());
            return;
        }
        // A successful save clears the problem that the read reported.
        QVERIFY(settings.problem().isEmpty());
        // isFile() follows links, so a link to a regular file would pass the next check alone.
        QVERIFY(!QFileInfo(path).isSymLink());
        QVERIFY(QFileInfo(path).isFile());
        QCOMPARE(settings.value(QStringLiteral("MurmurlineDesk")).toRect(), QRect(1, 2, 400, 500));
    }
};

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settingsfile.moc"
