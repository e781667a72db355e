#include "desk/screenpixels.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qaccessiblequickview_p.h>
#include <memory>

namespace {

// Qt keeps a screen's top left corner at the same place in both units and scales the rest of
// the screen from there.
QPoint inPixels(QPoint point, const QScreen* screen, qreal ratio)
{
    const QPointF origin = screen ? QPointF(screen->geometry().topLeft()) : QPointF();
    return (origin + (QPointF(point) - origin) * ratio).toPoint();
}

QRect inPixels(const QRect& rect, const QWindow* window)
{
    if (rect.isNull() || !window)
        return rect;
    const qreal ratio = window->devicePixelRatio();
    if (qFuzzyCompare(ratio, 1.0))
        return rect;
    const QPoint topLeft = inPixels(rect.topLeft(), window->screen(), ratio);
    const QPoint end =
        inPixels(rect.topLeft() + QPoint(rect.width(), rect.height()), window->screen(), ratio);
    return {topLeft, QSize(end.x() - topLeft.x(), end.y() - topLeft.y())};
}

// Qt Quick's finding of a child at a point and of what is off screen compare through rect(),
// so answering it in pixels turns both to pixels as well, but for the window's own area, which
// the offscreen state takes in scaled units.
class ItemInPixels : public QAccessibleQuickItem {
public:
    using QAccessibleQuickItem::QAccessibleQuickItem;

    QRect rect() const override { return inPixels(QAccessibleQuickItem::rect(), item()->window()); }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleQuickItem::state();
        state.offscreen = !inPixels(viewRect(), item()->window()).intersects(rect());
        return state;
    }
};

class WindowInPixels : public QAccessibleQuickWindow {
public:
    using QAccessibleQuickWindow::QAccessibleQuickWindow;

    QRect rect() const override
    {
        return inPixels(QAccessibleQuickWindow::rect(), qobject_cast<QWindow*>(object()));
    }
};

// Qt consults the factory installed last first, class by class up from the object's own; Qt
// Quick answers for "QQuickWindow" and "QQuickItem", its controls for "QQuickPage" (the
// pages and the popups, whose order of header, content and footer this does not keep: the
// Desk's have neither header nor footer).
QAccessibleInterface* inScreenPixels(const QString& key, QObject* object)
{
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return nullptr;
    if (key == QLatin1String("QQuickWindow")) {
        if (auto* window = qobject_cast<QQuickWindow*>(object))
            return new WindowInPixels(window);
        return nullptr;
    }
    if (key != QLatin1String("QQuickItem") && key != QLatin1String("QQuickPage"))
        return nullptr;
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item)
        return nullptr;
    auto face = std::make_unique<ItemInPixels>(item);
    // As Qt Quick does: items without accessible properties of their own stay out of the tree.
    return face->isAccessible() ? face.release() : nullptr;
}

} // namespace

namespace desk {

void reportScreenPixels()
{
    QAccessible::removeFactory(&inScreenPixels);
    QAccessible::installFactory(&inScreenPixels);
}

} // namespace desk
