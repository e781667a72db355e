// The window-system side of the Desk's actions, apart from the session code.
#include "desk/desk.h"

#include <QGuiApplication>
#include <QWindow>

namespace desk {

bool keepOnTop(bool on)
{
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow* window : windows) {
        if (window->title() == QLatin1String("Murmurline")) {
            window->setFlag(Qt::WindowStaysOnTopHint, on);
            return true;
        }
    }
    return false;
}

void minimise()
{
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow* window : windows) {
        if (window->isVisible())
            window->showMinimized();
    }
}

} // namespace desk
