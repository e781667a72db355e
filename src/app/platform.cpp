// The window-system side of the host, apart from the session code.
#include "app/platform.h"

#include <QGuiApplication>
#include <QIcon>
#include <QProcessEnvironment>
#include <QWindow>

#ifdef MURMURLINE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <array>
#include <cstring>
#include <xcb/xcb.h>
#endif

namespace platform {
namespace {

// Wayland lets no client stay above others; XWayland does, so use it unless the user chose.
void preferX11()
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        return;
    const bool wayland =
        environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland") ||
        !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
    // Without an X server to talk to, xcb could not start at all; leave the choice to Qt then.
    if (wayland && !environment.value(QStringLiteral("DISPLAY")).isEmpty())
        qputenv("QT_QPA_PLATFORM", "xcb");
}

} // namespace

#ifdef MURMURLINE_XCB
namespace {

xcb_connection_t* connection()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

// Calls `change` with the X11 connection and the named atoms, then sends what it asked for;
// does nothing off X11 or when the server knows one of the atoms not.
template <std::size_t count, typename Change>
void withAtoms(const char* const (&names)[count], Change change)
{
    xcb_connection_t* x11 = connection();
    if (!x11)
        return;
    std::array<xcb_atom_t, count> atoms{};
    for (std::size_t i = 0; i < count; ++i) {
        atoms[i] = atom(x11, names[i]);
        if (atoms[i] == XCB_ATOM_NONE)
            return;
    }
    change(x11, atoms);
    xcb_flush(x11);
}

} // namespace
#endif

void joinAllDesktops([[maybe_unused]] QWindow& window)
{
#ifdef MURMURLINE_XCB
    withAtoms({"_NET_WM_STATE", "_NET_WM_STATE_STICKY", "_NET_WM_DESKTOP"},
              [&window](xcb_connection_t* x11, const auto& atoms) {
                  const auto [state, sticky, desktop] = atoms;
                  const xcb_window_t id = xcb_window_t(window.winId());
                  // Qt keeps the states it does not manage itself when it maps the window.
                  xcb_change_property(x11, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 1,
                                      &sticky);
                  const uint32_t everyDesktop = 0xFFFFFFFF;
                  xcb_change_property(x11, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL,
                                      32, 1, &everyDesktop);
              });
#endif
}

void darkenFrame([[maybe_unused]] QWindow& window)
{
#ifdef MURMURLINE_XCB
    withAtoms({"_GTK_THEME_VARIANT", "UTF8_STRING"},
              [&window](xcb_connection_t* x11, const auto& atoms) {
                  const auto [variant, utf8] = atoms;
                  // Window managers that draw GTK-style title bars draw this window's dark.
                  const char dark[] = "dark";
                  xcb_change_property(x11, XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()),
                                      variant, utf8, 8, uint32_t(std::strlen(dark)), dark);
              });
#endif
}

std::unique_ptr<QCoreApplication> application(int& argc, char** argv)
{
    preferX11();
    auto application = std::make_unique<QGuiApplication>(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Murmurline"));
    QGuiApplication::setApplicationName(QStringLiteral("Murmurline"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Murmurline"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.murmurline.Murmurline"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/murmurline/murmurline.svg")));
    return application;
}

#ifdef MURMURLINE_XCB
namespace {

// The time of the user's action that a launcher put in its startup id ("…_TIME<n>"), which
// window managers accept as the reason for a change of focus; the server's time otherwise.
xcb_timestamp_t launchTime(const QString& startupId)
{
    const qsizetype at = startupId.lastIndexOf(QLatin1String("_TIME"));
    bool ok = false;
    const uint time = at < 0 ? 0 : startupId.mid(at + 5).toUInt(&ok);
    return ok ? xcb_timestamp_t(time) : xcb_timestamp_t(XCB_CURRENT_TIME);
}

xcb_window_t rootOf(xcb_connection_t* x11, xcb_window_t window)
{
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(x11, xcb_get_geometry(x11, window), nullptr);
    const xcb_window_t root = geometry ? geometry->root : xcb_window_t(XCB_WINDOW_NONE);
    std::free(geometry);
    return root;
}

bool managed(xcb_connection_t* x11, xcb_window_t root, xcb_atom_t check)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        x11, xcb_get_property(x11, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool found = reply && xcb_get_property_value_length(reply) >= 4;
    std::free(reply);
    return found;
}

// Ends the launcher's busy feedback for a launch that handed itself over to this window:
// "remove: ID=…" in 20-byte pieces, the first of type _NET_STARTUP_INFO_BEGIN.
void endStartup(xcb_connection_t* x11, xcb_window_t root, xcb_window_t window,
                const xcb_atom_t (&types)[2], const QString& startupId)
{
    QByteArray message = "remove: ID=";
    for (const QChar c : startupId) {
        if (c == u' ' || c == u'"' || c == u'\\')
            message += '\\';
        message += c.toLatin1();
    }
    message += '\0';
    for (qsizetype offset = 0; offset < message.size(); offset += 20) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = window;
        event.type = offset == 0 ? types[0] : types[1];
        std::memcpy(event.data.data8, message.constData() + offset,
                    size_t(std::min<qsizetype>(20, message.size() - offset)));
        xcb_send_event(x11, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char*>(&event));
    }
}

} // namespace
#endif

void activate([[maybe_unused]] QWindow& window, [[maybe_unused]] const QString& startupId)
{
#ifdef MURMURLINE_XCB
    withAtoms({"_NET_ACTIVE_WINDOW", "_NET_SUPPORTING_WM_CHECK", "_NET_STARTUP_INFO_BEGIN",
               "_NET_STARTUP_INFO"},
              [&window, &startupId](xcb_connection_t* x11, const auto& atoms) {
                  const auto [active, check, begin, more] = atoms;
                  const xcb_window_t id = xcb_window_t(window.winId());
                  const xcb_window_t root = rootOf(x11, id);
                  if (root == XCB_WINDOW_NONE)
                      return;
                  const xcb_timestamp_t time = launchTime(startupId);
                  if (managed(x11, root, check)) {
                      // Source 1: an application asking for itself, on the user's behalf.
                      xcb_client_message_event_t event{};
                      event.response_type = XCB_CLIENT_MESSAGE;
                      event.format = 32;
                      event.window = id;
                      event.type = active;
                      event.data.data32[0] = 1;
                      event.data.data32[1] = time;
                      xcb_send_event(x11, 0, root,
                                     XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                                         XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                                     reinterpret_cast<const char*>(&event));
                  } else {
                      // Without a window manager the focus is the program's own to take.
                      xcb_set_input_focus(x11, XCB_INPUT_FOCUS_POINTER_ROOT, id, time);
                  }
                  if (!startupId.isEmpty())
                      endStartup(x11, root, id, {begin, more}, startupId);
              });
#endif
}

void present(QWindow& window)
{
    window.show();
    // The offscreen platform has no stacking order and says so on every raise.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        window.raise();
    window.requestActivate();
}

} // namespace platform
