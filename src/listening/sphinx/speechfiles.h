#pragma once

#include <QString>

// The speech files built with Murmurline: found beside the build, else installed with it.
namespace sphinx {

// The client-call language model. Empty when it is not there.
QString callsModel();

// The listening vocabulary built from `dictionary`: the words people most often say and those of
// client calls, about a sixth of the whole. Empty when it was built from another dictionary or is
// not there.
QString vocabulary(const QString& dictionary);

} // namespace sphinx
