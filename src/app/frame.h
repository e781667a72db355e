#pragma once

#include <QList>
#include <QRect>
#include <QVariant>
#include <optional>

class QScreen;

// Where the window may stand: a frame kept within the available area of a screen, so that its
// title bar, menus and footer stay in reach whatever was saved or whichever screen it is on.
namespace frame {

// The saved value as a frame, if it could be one: a positive size and coordinates a desktop can
// have. Anything else (garbage, an empty or a reversed rectangle) is no frame at all.
std::optional<QRect> usable(const QVariant& saved);

// The screen whose available area holds most of `frame`; `fallback` when none holds any of it.
QScreen* screenOf(const QRect& frame, const QList<QScreen*>& screens, QScreen* fallback);

// `frame` no larger than `area` and moved into it: a frame that stands out on a side, or lies
// all outside, is shifted in just as far as it must be.
QRect fitted(const QRect& frame, const QRect& area);

} // namespace frame
