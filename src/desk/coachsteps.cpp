#include "desk/coachsteps.h"

namespace {

// What a call without a Coach returns: a task that has finished, so then() still works.
QCoro::Task<> nothing()
{
    co_return;
}

} // namespace

QCoro::QmlTask CoachSteps::choose(Coach* coach) const
{
    return coach ? coach->choose() : nothing();
}

QCoro::QmlTask CoachSteps::begin(Coach* coach) const
{
    return coach ? coach->begin() : nothing();
}
