#pragma once

// The real program's surroundings for the tests that run it as a process: a private X server
// with a client on it that plays the window manager, and a private session bus.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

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
inline QString ending(QProcess& program)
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

// The program's environment: Qt's platform, the X display (none when empty), the session bus
// and the folder of its settings; the user's own Wayland display and model server stay out.
inline QProcessEnvironment programEnvironment(const QString& platform, const QByteArray& display,
                                              const QString& bus, const QString& settings)
{
    QProcessEnvironment values = QProcessEnvironment::systemEnvironment();
    values.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    values.insert(QStringLiteral("XDG_CONFIG_HOME"), settings);
    values.remove(QStringLiteral("WAYLAND_DISPLAY"));
    values.remove(QStringLiteral("MURMURLINE_MODEL_URL"));
    values.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
    if (display.isEmpty())
        values.remove(QStringLiteral("DISPLAY"));
    else
        values.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    return values;
}

// Arguments that send the program to a local port where no model answers, so that it runs on
// the practice guide alone; empty when no port could be had.
inline QStringList modelless()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return {};
    return {QStringLiteral("--model-url"),
            QStringLiteral("http://127.0.0.1:%1/v1").arg(probe.serverPort())};
}
