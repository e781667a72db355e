// The window-system side of the host, apart from the session code.
#include "app/platform.h"

#include <QGuiApplication>
#include <QIcon>
#include <QProcessEnvironment>
#include <QWindow>

#ifdef MURMURLINE_XCB
#include <QtGui/qguiapplication_platform.h>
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

void present(QWindow& window)
{
    window.show();
    // The offscreen platform has no stacking order and says so on every raise.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        window.raise();
    window.requestActivate();
}

} // namespace platform
