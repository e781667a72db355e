#include "desk/status.h"

QString Status::footer(engine::State state, bool available) const
{
    return engine::footer(state, available);
}
