#pragma once

#include <QCoreApplication>
#include <memory>

class QString;
class QWindow;

// What the host asks of the desktop itself.
namespace platform {

// Creates the GUI application with the names its settings are kept under. Wayland lets no
// client stay above others, so a Wayland session uses X11 (XWayland) unless QT_QPA_PLATFORM
// says otherwise.
std::unique_ptr<QCoreApplication> application(int& argc, char** argv);

// Asks the window manager to show the window on every desktop. X11 only, and only a wish: the
// properties are set before the window is mapped, where the window manager reads them.
void joinAllDesktops(QWindow& window);

// Asks window managers that honour the hint to draw the window's frame dark. X11 only.
void darkenFrame(QWindow& window);

// Shows the window in front and asks for the keyboard focus.
void present(QWindow& window);

// Asks again for the focus of a window that is shown already, for a later launch that handed
// itself over to it: with the time of that launch's startup id (X11's "DESKTOP_STARTUP_ID"),
// which window managers accept as the user's own request, and it ends that launch's busy
// feedback. X11 only.
void activate(QWindow& window, const QString& startupId);

} // namespace platform
