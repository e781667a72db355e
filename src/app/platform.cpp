// Kept apart from the session's headers: <QGuiApplication> brings in X11's global `Display`.
#include "app/platform.h"

#include <QGuiApplication>
#include <QIcon>
#include <QProcessEnvironment>
#include <QWindow>

#ifdef MURMURLINE_XCB
#include <QtGui/qguiapplication_platform.h>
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

void joinAllDesktops([[maybe_unused]] QWindow& window)
{
#ifdef MURMURLINE_XCB
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    const auto atom = [connection](const char* name) -> xcb_atom_t {
        const auto cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    const xcb_atom_t state = atom("_NET_WM_STATE");
    const xcb_atom_t sticky = atom("_NET_WM_STATE_STICKY");
    const xcb_atom_t desktop = atom("_NET_WM_DESKTOP");
    if (state == XCB_ATOM_NONE || sticky == XCB_ATOM_NONE || desktop == XCB_ATOM_NONE)
        return;
    const xcb_window_t id = xcb_window_t(window.winId());
    // Qt keeps the states it does not manage itself when it maps the window.
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 1, &sticky);
    const uint32_t everyDesktop = 0xFFFFFFFF;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1,
                        &everyDesktop);
    xcb_flush(connection);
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
