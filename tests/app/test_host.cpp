#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <xcb/xcb.h>

namespace {

// One of the project's scripts that run a command in a private environment, kept running with a
// command that prints one of the environment's variables and then waits for its input to end.
class Environment {
public:
    Environment(const QString& script, QStringList options, const char* variable)
    {
        const QString report = QStringLiteral("printf '%s\\n' \"$%1\"; exec cat >/dev/null")
                                   .arg(QString::fromLatin1(variable));
        m_script.start(QStringLiteral(MURMURLINE_SCRIPTS "/") + script,
                       options << QStringLiteral("sh") << QStringLiteral("-c") << report);
        if (!m_script.waitForStarted(10000))
            return;
        QByteArray line;
        while (!line.contains('\n') && m_script.waitForReadyRead(10000))
            line += m_script.readAllStandardOutput();
        if (line.contains('\n'))
            m_value = line.trimmed();
    }

    ~Environment()
    {
        if (m_script.state() == QProcess::NotRunning)
            return;
        // The end of its input ends the command, and the script then stops what it started.
        m_script.closeWriteChannel();
        if (m_script.waitForFinished(10000))
            return;
        m_script.terminate();
        if (!m_script.waitForFinished(10000))
            m_script.kill();
        m_script.waitForFinished(10000);
    }

    // Empty when the environment could not be made.
    QByteArray value() const { return m_value; }

private:
    QProcess m_script;
    QByteArray m_value;
};

// A private X server for the test: Xvfb on the first free display.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const QString& size = QStringLiteral("1280x1024"))
        : m_environment(QStringLiteral("xvfb-env.sh"), {QStringLiteral("--screen"), size},
                        "DISPLAY")
    {
    }

    // ":N", or empty when the server did not start.
    QByteArray name() const { return m_environment.value(); }

private:
    Environment m_environment;
};

// A private session bus, so that the program's instance name never meets the user's own
// Murmurline, nor the instances of other tests.
class SessionBus {
public:
    SessionBus() : m_environment(QStringLiteral("dbus-env.sh"), {}, "DBUS_SESSION_BUS_ADDRESS") {}

    // Empty when the daemon did not start.
    QString address() const { return QString::fromLatin1(m_environment.value()); }

private:
    Environment m_environment;
};

// What a window manager would see and do: find the window, read its hints, move and close it.
class XClient {
public:
    explicit XClient(const QByteArray& display) : m_connection(xcb_connect(display, nullptr)) {}
    ~XClient() { xcb_disconnect(m_connection); }

    bool connected() const { return !xcb_connection_has_error(m_connection); }

    xcb_atom_t atom(const char* name) const
    {
        const auto cookie = xcb_intern_atom(m_connection, 0, uint16_t(qstrlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(m_connection, cookie, nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return value;
    }

    QByteArray bytes(xcb_window_t window, xcb_atom_t property) const
    {
        const auto cookie =
            xcb_get_property(m_connection, 0, window, property, XCB_ATOM_ANY, 0, 4096);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(m_connection, cookie, nullptr);
        if (!reply)
            return {};
        const QByteArray value(static_cast<const char*>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        free(reply);
        return value;
    }

    QList<quint32> words(xcb_window_t window, xcb_atom_t property) const
    {
        const QByteArray raw = bytes(window, property);
        QList<quint32> values(raw.size() / 4);
        memcpy(values.data(), raw.constData(), size_t(values.size()) * 4);
        return values;
    }

    // The program's visible top-level window, named "Murmurline", or none.
    xcb_window_t find() const
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, root), nullptr);
        if (!tree)
            return XCB_WINDOW_NONE;
        xcb_window_t found = XCB_WINDOW_NONE;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            const xcb_window_t child = children[i];
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, child), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
            if (viewable && bytes(child, XCB_ATOM_WM_NAME) == "Murmurline" &&
                bytes(child, XCB_ATOM_WM_CLASS).startsWith("murmurline"))
                found = child;
        }
        free(tree);
        return found;
    }

    QRect geometry(xcb_window_t window) const
    {
        xcb_get_geometry_reply_t* reply =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        if (!reply)
            return {};
        const QRect value(reply->x, reply->y, reply->width, reply->height);
        free(reply);
        return value;
    }

    void configure(xcb_window_t window, const QRect& frame) const
    {
        const quint32 values[] = {quint32(frame.x()), quint32(frame.y()), quint32(frame.width()),
                                  quint32(frame.height())};
        xcb_configure_window(m_connection, window,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        xcb_flush(m_connection);
    }

    // Maps a window over the whole screen and gives it the keyboard focus, as another
    // application would that the user brought forward.
    xcb_window_t cover() const
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const xcb_window_t window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0,
                          screen->width_in_pixels, screen->height_in_pixels, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(m_connection, window);
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
        return window;
    }

    // Whether `upper` lies above `lower` in the stacking order of the screen's windows.
    bool above(xcb_window_t upper, xcb_window_t lower) const
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, root), nullptr);
        if (!tree)
            return false;
        // Children come bottom first.
        int upperAt = -1;
        int lowerAt = -1;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            if (children[i] == upper)
                upperAt = i;
            if (children[i] == lower)
                lowerAt = i;
        }
        free(tree);
        return upperAt >= 0 && lowerAt >= 0 && upperAt > lowerAt;
    }

    xcb_window_t focus() const
    {
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
        const xcb_window_t window = reply ? reply->focus : xcb_window_t(XCB_WINDOW_NONE);
        free(reply);
        return window;
    }

    // Presses the window's close button, as a window manager does.
    void close(xcb_window_t window) const
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(m_connection);
    }

private:
    xcb_connection_t* m_connection;
};

// An X server of its own and a client on it that plays the window manager.
class Desktop {
public:
    explicit Desktop(const QString& size = QStringLiteral("1280x1024")) : m_display(size)
    {
        if (!m_display.name().isEmpty())
            m_client = std::make_unique<XClient>(m_display.name());
    }

    // Whether Xvfb started and the client reached it.
    bool ready() const { return m_client && m_client->connected(); }
    QByteArray name() const { return m_display.name(); }
    const XClient& client() const { return *m_client; }

private:
    VirtualDisplay m_display;
    std::unique_ptr<XClient> m_client;
};

// How a program ended: "exit 0", or else what went wrong with the end of its error output, for
// one comparison to say it.
QString ending(QProcess& program)
{
    if (program.state() != QProcess::NotRunning && !program.waitForFinished(30000))
        return QStringLiteral("still running");
    QString ended = program.exitStatus() == QProcess::NormalExit
                        ? QStringLiteral("exit %1").arg(program.exitCode())
                        : QStringLiteral("crashed");
    if (ended != QLatin1String("exit 0"))
        ended += u' ' + QString::fromLocal8Bit(program.readAllStandardError().right(2000));
    return ended;
}

} // namespace

// The real program as a desktop application: the smoke run, the end of the window, the one
// instance, the frame.
class TestHost : public QObject {
    Q_OBJECT

    QTemporaryDir settings;
    QString closedPort;
    SessionBus bus;

    QProcessEnvironment environment(const QString& platform, const QByteArray& display) const
    {
        QProcessEnvironment values = QProcessEnvironment::systemEnvironment();
        values.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        values.insert(QStringLiteral("XDG_CONFIG_HOME"), settings.path());
        values.remove(QStringLiteral("WAYLAND_DISPLAY"));
        values.remove(QStringLiteral("MURMURLINE_MODEL_URL"));
        values.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        if (display.isEmpty())
            values.remove(QStringLiteral("DISPLAY"));
        else
            values.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        return values;
    }

    // No model answers at this address, so the program runs on the practice guide alone.
    QStringList modelless() const
    {
        return {QStringLiteral("--model-url"),
                QStringLiteral("http://127.0.0.1:%1/v1").arg(closedPort)};
    }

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
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedPort = QString::number(probe.serverPort());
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
