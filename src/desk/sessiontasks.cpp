/*
 * Forwards the view's calls to the Coach and ignores a null pointer.
 */
#include "desk/sessiontasks.h"

#include "session/coach.h"

void SessionTasks::choose(Coach* coach) const
{
    if (coach)
        coach->choose();
}

void SessionTasks::begin(Coach* coach) const
{
    if (coach)
        coach->begin();
}
