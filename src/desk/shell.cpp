/*
 * Forwards session calls to the Coach, ignoring a null one, and window calls to the desk
 * functions.
 */
#include "desk/shell.h"

#include "desk/desk.h"

void Shell::choose(Coach* coach) const
{
    if (coach)
        coach->choose();
}

void Shell::begin(Coach* coach) const
{
    if (coach)
        coach->begin();
}

bool Shell::keepOnTop(bool on) const
{
    return desk::keepOnTop(on);
}

void Shell::minimise() const
{
    desk::minimise();
}
