/*
 * Forwards both calls to the engine::footer overloads, so the wording stays in one place.
 */
#include "desk/status.h"

QString Status::footer(engine::State state, bool available) const
{
    return engine::footer(state, available);
}

QString Status::detailed(engine::State state, Model::Readiness readiness, const QString& name) const
{
    return engine::footer(state, readiness, name);
}
