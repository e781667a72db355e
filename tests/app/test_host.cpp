#include "desktop.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <optional>
#include <sys/stat.h>

// The real program as a desktop application: the smoke run, the end of the window, the one
// instance, the frame.
class TestHost : public QObject {
    Q_OBJECT

    QTemporaryDir settings;
    QStringList closedModel;
    SessionBus bus;

    QProcessEnvironment environment(const QString& platform, const QByteArray& display) const
    {
        return programEnvironment(platform, display, bus.address(), settings.path());
    }

    // No model answers at this address, so the program runs on the practice guide alone.
    QStringList modelless() const { return closedModel; }

    void start(QProcess& program, const QStringList& arguments, const QString& platform,
               const QByteArray& display, const QStringList& settings = {}) const
    {
        QProcessEnvironment values = environment(platform, display);
        for (const QString& setting : settings)
            values.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
        program.setProcessEnvironment(values);
        program.setProcessChannelMode(QProcess::SeparateChannels);
        program.start(QStringLiteral(MURMURLINE_BINARY), arguments);
    }

    // Starts the program, model-less, on the desktop and waits for its window; none if it does
    // not show.
    xcb_window_t launch(QProcess& program, const Desktop& desktop,
                        const QStringList& settings = {}) const
    {
        start(program, modelless(), QStringLiteral("xcb"), desktop.name(), settings);
        if (!program.waitForStarted(10000))
            return XCB_WINDOW_NONE;
        xcb_window_t window = XCB_WINDOW_NONE;
        if (!QTest::qWaitFor([&] { return (window = desktop.client().find()) != XCB_WINDOW_NONE; },
                             30000))
            return XCB_WINDOW_NONE;
        return window;
    }

    QRect saved() const
    {
        QSettings file(settings.filePath(QStringLiteral("Murmurline/Murmurline.conf")),
                       QSettings::IniFormat);
        return file.value(QStringLiteral("MurmurlineDesk")).toRect();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(settings.isValid());
        QVERIFY2(!bus.address().isEmpty(),
                 "dbus-daemon (scripts/setup.sh installs dbus) did not start");
        closedModel = ::modelless();
        QVERIFY(!closedModel.isEmpty());
    }

    void init()
    {
        QDir(settings.path()).removeRecursively();
        QVERIFY(QDir().mkpath(settings.path()));
    }

    void smoke_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("first");
        QTest::newRow("offscreen") << QStringLiteral("offscreen") << true;
        QTest::newRow("offscreen, switch last") << QStringLiteral("offscreen") << false;
        QTest::newRow("X11 on Xvfb") << QStringLiteral("xcb") << true;
    }

    // Started with --smoke, the program coaches practice question 0, reports and quits.
    void smoke()
    {
        QFETCH(QString, platform);
        QFETCH(bool, first);

        const bool x11 = platform == QLatin1String("xcb");
        std::optional<Desktop> desktop;
        if (x11) {
            desktop.emplace();
            QVERIFY2(desktop->ready(), "Xvfb did not start");
        }
        QStringList arguments = modelless();
        if (first)
            arguments.prepend(QStringLiteral("--smoke"));
        else
            arguments.append(QStringLiteral("--smoke"));

        QProcess program;
        start(program, arguments, platform, x11 ? desktop->name() : QByteArray());
        QVERIFY(program.waitForStarted(10000));
        QCOMPARE(ending(program), QStringLiteral("exit 0"));
        QCOMPARE(program.readAllStandardOutput(), QByteArray("UI true 3 Practice guide\n"));
    }

    // A settings file that is no regular file is named once on standard error and left aside:
    // the program starts with the defaults, never waits on a FIFO and never writes through a
    // link.
    void oddSettingsFile_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::addColumn<QString>("named");
        QTest::newRow("FIFO") << true << QStringLiteral("is a FIFO");
        QTest::newRow("symbolic link") << false << QStringLiteral("is a symbolic link");
    }

    void oddSettingsFile()
    {
        QFETCH(bool, fifo);
        QFETCH(QString, named);
        const QString path = settings.filePath(QStringLiteral("Murmurline/Murmurline.conf"));
        const QString target = settings.filePath(QStringLiteral("elsewhere"));
        const QByteArray held = "[General]\nMurmurlineDesk=@Rect(40 30 420 540)\n";
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(held);
        }
        if (fifo)
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            QVERIFY(QFile::link(target, path));

        QProcess program;
        start(program, QStringList{QStringLiteral("--smoke")} + modelless(),
              QStringLiteral("offscreen"), QByteArray());
        QVERIFY(program.waitForStarted(10000));
        QCOMPARE(ending(program), QStringLiteral("exit 0"));
        QCOMPARE(program.readAllStandardOutput(), QByteArray("UI true 3 Practice guide\n"));
        // Qt may add lines of its own about the environment.
        const QByteArray errors = program.readAllStandardError();
        const QStringList lines = QString::fromLocal8Bit(errors).split(u'\n').filter(path);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(path + u' ' + named), errors.constData());
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), held);
    }

    // Closing the window ends the program; the window floats, joins every desktop, asks for a
    // dark frame and keeps its minimum size.
    void closingEndsTheProgram()
    {
        Desktop desktop;
        QVERIFY2(desktop.ready(), "Xvfb did not start");
        const XClient& client = desktop.client();
        QProcess program;
        const xcb_window_t window = launch(program, desktop);
        QVERIFY(window != XCB_WINDOW_NONE);

        const QList<quint32> states = client.words(window, client.atom("_NET_WM_STATE"));
        QVERIFY(states.contains(client.atom("_NET_WM_STATE_ABOVE")));
        QVERIFY(states.contains(client.atom("_NET_WM_STATE_STICKY")));
        QCOMPARE(client.words(window, client.atom("_NET_WM_DESKTOP")), QList<quint32>{0xFFFFFFFF});
        QCOMPARE(client.bytes(window, client.atom("_GTK_THEME_VARIANT")), QByteArray("dark"));

        // First run: the content's size plus the menu bar, centred on the screen.
        const QRect frame = client.geometry(window);
        QCOMPARE(frame.width(), 398);
        const int chrome = frame.height() - 655;
        QVERIFY(chrome > 0 && chrome < 80);
        QCOMPARE(frame.center().x(), QRect(0, 0, 1280, 1024).center().x());
        QVERIFY(qAbs(frame.center().y() - 512) <= 1);

        // WM_NORMAL_HINTS: flags, then x, y, width, height, minimum width and height.
        const QList<quint32> hints = client.words(window, XCB_ATOM_WM_NORMAL_HINTS);
        QVERIFY(hints.size() >= 7);
        QVERIFY(hints[0] & 16);
        QCOMPARE(hints[5], 350u);
        QCOMPARE(int(hints[6]), 490 + chrome);

        client.close(window);
        QCOMPARE(ending(program), QStringLiteral("exit 0"));
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
    }

    // Ctrl+Q from the keyboard, through the X server's test extension, quits.
    void quitByKeyboard()
    {
        Desktop desktop;
        QVERIFY2(desktop.ready(), "Xvfb did not start");
        QProcess program;
        QVERIFY(launch(program, desktop) != XCB_WINDOW_NONE);

        // Without a window manager the keyboard focus follows the program's own request.
        QProcess keyboard;
        keyboard.setProcessEnvironment(environment(QStringLiteral("xcb"), desktop.name()));
        const auto press = [&keyboard] {
            keyboard.start(QStringLiteral("xdotool"),
                           {QStringLiteral("key"), QStringLiteral("ctrl+q")});
            return keyboard.waitForFinished(10000) && keyboard.exitCode() == 0;
        };
        // The focus may come a moment after the window shows, so press until the program ends.
        for (const QDeadlineTimer deadline(60000);
             program.state() != QProcess::NotRunning && !deadline.hasExpired();) {
            QVERIFY2(press(), "xdotool (scripts/setup.sh installs it) could not press Ctrl+Q");
            program.waitForFinished(1000);
        }
        QCOMPARE(ending(program), QStringLiteral("exit 0"));
    }

    // A second launch brings the running window forward and exits; a smoke run beside it
    // runs on its own.
    void secondLaunchRaisesTheFirst()
    {
        Desktop desktop;
        QVERIFY2(desktop.ready(), "Xvfb did not start");
        const XClient& client = desktop.client();
        QProcess first;
        const xcb_window_t window = launch(first, desktop);
        QVERIFY(window != XCB_WINDOW_NONE);
        QTRY_COMPARE_WITH_TIMEOUT(client.focus(), window, 20000);

        const xcb_window_t cover = client.cover();
        QTRY_VERIFY_WITH_TIMEOUT(client.above(cover, window), 20000);
        QCOMPARE(client.focus(), cover);

        QProcess second;
        start(second, {}, QStringLiteral("xcb"), desktop.name());
        QVERIFY(second.waitForStarted(10000));
        QCOMPARE(ending(second), QStringLiteral("exit 0"));
        QCOMPARE(second.readAllStandardOutput(), QByteArray());
        QTRY_VERIFY_WITH_TIMEOUT(client.above(window, cover), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(client.focus(), window, 20000);
        QCOMPARE(first.state(), QProcess::Running);

        QProcess smoke;
        start(smoke, modelless() << QStringLiteral("--smoke"), QStringLiteral("xcb"),
              desktop.name());
        QVERIFY(smoke.waitForStarted(10000));
        QCOMPARE(ending(smoke), QStringLiteral("exit 0"));
        QCOMPARE(smoke.readAllStandardOutput(), QByteArray("UI true 3 Practice guide\n"));

        client.close(window);
        QCOMPARE(ending(first), QStringLiteral("exit 0"));
    }

    // A program that holds the instance name and never answers: each launch asks it once,
    // gives up after a short wait and opens a window of its own, which keeps running.
    void silentOwnerLeavesAWindow()
    {
        QProcess owner;
        owner.setProcessEnvironment(environment(QStringLiteral("offscreen"), QByteArray()));
        owner.start(QStringLiteral(SILENT_OWNER_BINARY), QStringList());
        QVERIFY(owner.waitForStarted(10000));
        QByteArray said;
        const auto heard = [&owner, &said] {
            said += owner.readAllStandardOutput();
            return said;
        };
        QTRY_COMPARE_WITH_TIMEOUT(heard(), QByteArray("ready\n"), 10000);

        Desktop desktop;
        QVERIFY2(desktop.ready(), "Xvfb did not start");
        QProcess program;
        const xcb_window_t window = launch(program, desktop);
        QVERIFY(window != XCB_WINDOW_NONE);
        QCOMPARE(program.state(), QProcess::Running);
        QTRY_COMPARE_WITH_TIMEOUT(heard(), QByteArray("ready\nActivate\n"), 10000);

        desktop.client().close(window);
        QCOMPARE(ending(program), QStringLiteral("exit 0"));
        owner.kill();
        owner.waitForFinished(10000);
    }

    // The frame saved by one run is where the next run opens.
    void frameIsRestored()
    {
        Desktop desktop;
        QVERIFY2(desktop.ready(), "Xvfb did not start");
        const XClient& client = desktop.client();
        const QRect moved(120, 70, 460, 760);

        {
            QProcess program;
            const xcb_window_t window = launch(program, desktop);
            QVERIFY(window != XCB_WINDOW_NONE);
            QVERIFY(client.geometry(window) != moved);
            client.configure(window, moved);
            QTRY_COMPARE_WITH_TIMEOUT(saved(), moved, 20000);
            client.close(window);
            QCOMPARE(ending(program), QStringLiteral("exit 0"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(client.find(), xcb_window_t(XCB_WINDOW_NONE), 20000);

        QProcess program;
        const xcb_window_t window = launch(program, desktop);
        QVERIFY(window != XCB_WINDOW_NONE);
        QCOMPARE(client.geometry(window), moved);
        client.close(window);
        QCOMPARE(ending(program), QStringLiteral("exit 0"));
    }

    // On a small or high-density screen the window opens within the screen's area, title bar
    // and all, and as large as the Desk's size where that fits.
    void fitsTheScreen_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<qreal>("scale");
        QTest::newRow("1366x768 at 125 %")
            << QStringLiteral("1366x768") << QStringLiteral("QT_SCALE_FACTOR=1.25") << 1.25;
        QTest::newRow("1366x768 at 144 dpi")
            << QStringLiteral("1366x768") << QStringLiteral("QT_FONT_DPI=144") << 1.5;
        QTest::newRow("1280x900 at 200 %")
            << QStringLiteral("1280x900") << QStringLiteral("QT_SCALE_FACTOR=2") << 2.0;
    }

    void fitsTheScreen()
    {
        QFETCH(QString, size);
        QFETCH(QString, setting);
        QFETCH(qreal, scale);

        Desktop desktop(size);
        QVERIFY2(desktop.ready(), "Xvfb did not start");
        QProcess program;
        const xcb_window_t window = launch(program, desktop, {setting});
        QVERIFY(window != XCB_WINDOW_NONE);
        const QRect screen(
            QPoint(), QSize(size.section(u'x', 0, 0).toInt(), size.section(u'x', 1, 1).toInt()));
        const QRect frame = desktop.client().geometry(window);
        QVERIFY2(screen.contains(frame), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                        .arg(frame.x())
                                                        .arg(frame.y())
                                                        .arg(frame.width())
                                                        .arg(frame.height())));
        QVERIFY(qAbs(frame.width() - 398 * scale) <= 1);
        QVERIFY(frame.height() >= screen.height() - 1);
        desktop.client().close(window);
        QCOMPARE(ending(program), QStringLiteral("exit 0"));
    }

    // A saved frame that no screen could show whole is brought within reach; one that is no
    // frame at all is left aside for the centred one. Nothing of it stops the start.
    void damagedFrameIsMended_data()
    {
        QTest::addColumn<QByteArray>("saved");
        QTest::addColumn<QRect>("expected");
        // The centred first-run frame is 398 wide and at least 655 high.
        const QRect centred(441, -1, 398, -1);
        QTest::newRow("as large as X allows")
            << QByteArray("@Rect(0 0 32767 32767)") << QRect(0, 0, 1280, 1024);
        QTest::newRow("too small, on no screen")
            << QByteArray("@Rect(5000 4000 100 100)") << QRect(465, -1, 350, -1);
        QTest::newRow("only a corner on the screen")
            << QByteArray("@Rect(1270 1014 420 700)") << QRect(860, 324, 420, 700);
        QTest::newRow("larger than the screen, off its top")
            << QByteArray("@Rect(-300 -900 600 1500)") << QRect(0, 0, 600, 1024);
        QTest::newRow("no size") << QByteArray("@Rect(40 40 0 0)") << centred;
        QTest::newRow("reversed") << QByteArray("@Rect(40 40 -400 -700)") << centred;
        QTest::newRow("not a rectangle") << QByteArray("@Rect(nonsense)") << centred;
        QTest::newRow("beyond any desktop")
            << QByteArray("@Rect(2147483000 2147483000 2000 2000)") << centred;
    }

    void damagedFrameIsMended()
    {
        QFETCH(QByteArray, saved);
        QFETCH(QRect, expected);
        QFile file(settings.filePath(QStringLiteral("Murmurline/Murmurline.conf")));
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\nMurmurlineDesk=" + saved + '\n');
        file.close();

        Desktop desktop;
        QVERIFY2(desktop.ready(), "Xvfb did not start");
        QProcess program;
        const xcb_window_t window = launch(program, desktop);
        QVERIFY(window != XCB_WINDOW_NONE);
        const QRect frame = desktop.client().geometry(window);
        QVERIFY(QRect(0, 0, 1280, 1024).contains(frame));
        // -1 stands for any value: the height follows the menu bar's.
        QCOMPARE(frame.x(), expected.x());
        QCOMPARE(frame.width(), expected.width());
        if (expected.y() >= 0)
            QCOMPARE(frame.y(), expected.y());
        if (expected.height() >= 0)
            QCOMPARE(frame.height(), expected.height());
        else
            QVERIFY(frame.height() > 655 - 200 && frame.height() < 655 + 80);
        desktop.client().close(window);
        QCOMPARE(ending(program), QStringLiteral("exit 0"));
    }
};

QTEST_GUILESS_MAIN(TestHost)
#include "test_host.moc"
