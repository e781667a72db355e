#include "desk/status.h"

QString Status::detailed(engine::State state, Model::Readiness readiness, const QString& name,
                         bool alternative) const
{
    return engine::footer(state, readiness, name, alternative);
}
