#include "desk/palette.h"

namespace palette {

QColor lime()
{
    return QColor::fromRgbF(215.0f / 255.0f, 252.0f / 255.0f, 78.0f / 255.0f, 1.0f);
}

QColor ink()
{
    return QColor::fromRgbF(0.073f, 0.083f, 0.102f, 1.0f);
}

} // namespace palette
