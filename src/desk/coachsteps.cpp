#include "desk/coachsteps.h"

// The tasks own themselves once started and end with the Coach at the latest.
void CoachSteps::choose(Coach* coach) const
{
    if (!coach)
        return;
    auto task = coach->choose();
    Q_UNUSED(task);
}

void CoachSteps::begin(Coach* coach) const
{
    if (!coach)
        return;
    auto task = coach->begin();
    Q_UNUSED(task);
}
