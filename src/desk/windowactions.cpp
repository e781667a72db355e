/*
 * Passes window requests on to the given QWindow, doing nothing when it is null, and ends the
 * program through QCoreApplication.
 */
#include "desk/windowactions.h"

#include <QCoreApplication>
#include <QWindow>

bool WindowActions::keepOnTop(QWindow* window, bool on)
{
    if (!window)
        return false;
    window->setFlag(Qt::WindowStaysOnTopHint, on);
    return true;
}

void WindowActions::minimise(QWindow* window)
{
    if (window && window->isVisible())
        window->showMinimized();
}

void WindowActions::quit()
{
    QCoreApplication::quit();
}
