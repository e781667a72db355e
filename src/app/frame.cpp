#include "app/frame.h"

#include <QScreen>
#include <algorithm>

namespace frame {
namespace {

// Far beyond any desktop, and far enough from the ends of int that no sum of two overflows.
constexpr int reach = 1 << 20;

qint64 area(const QRect& rectangle)
{
    return rectangle.isEmpty() ? 0 : qint64(rectangle.width()) * rectangle.height();
}

} // namespace

std::optional<QRect> usable(const QVariant& saved)
{
    if (!saved.canConvert<QRect>())
        return std::nullopt;
    const QRect frame = saved.toRect();
    // From the corners in 64 bits: a saved corner near the end of int has wrapped the far one,
    // and QRect's own width() would overflow on it.
    const qint64 width = qint64(frame.right()) - frame.left() + 1;
    const qint64 height = qint64(frame.bottom()) - frame.top() + 1;
    const bool sized = width > 0 && height > 0;
    const bool near = qAbs(qint64(frame.left())) < reach && qAbs(qint64(frame.top())) < reach &&
                      width < reach && height < reach;
    if (!sized || !near)
        return std::nullopt;
    return frame;
}

QScreen* screenOf(const QRect& frame, const QList<QScreen*>& screens, QScreen* fallback)
{
    QScreen* best = fallback;
    qint64 most = 0;
    for (QScreen* screen : screens) {
        const qint64 shared = area(screen->availableGeometry().intersected(frame));
        if (shared > most) {
            most = shared;
            best = screen;
        }
    }
    return best;
}

QRect fitted(const QRect& frame, const QRect& area)
{
    if (area.isEmpty())
        return frame;
    QRect fit(frame.topLeft(), frame.size().boundedTo(area.size()));
    fit.moveLeft(std::clamp(fit.left(), area.left(), area.right() + 1 - fit.width()));
    fit.moveTop(std::clamp(fit.top(), area.top(), area.bottom() + 1 - fit.height()));
    return fit;
}

} // namespace frame
