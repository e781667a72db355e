#include "desk/accessibility.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qaccessiblequickview_p.h>
#include <memory>

namespace {

bool screenPixels()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Qt keeps a screen's top left corner at the same place in both units and scales the rest of
// the screen from there.
QPoint inPixels(QPoint point, const QScreen* screen, qreal ratio)
{
    const QPointF origin = screen ? QPointF(screen->geometry().topLeft()) : QPointF();
    return (origin + (QPointF(point) - origin) * ratio).toPoint();
}

QRect inPixels(const QRect& rect, const QWindow* window)
{
    if (rect.isNull() || !window || !screenPixels())
        return rect;
    const qreal ratio = window->devicePixelRatio();
    if (qFuzzyCompare(ratio, 1.0))
        return rect;
    const QPoint topLeft = inPixels(rect.topLeft(), window->screen(), ratio);
    const QPoint end =
        inPixels(rect.topLeft() + QPoint(rect.width(), rect.height()), window->screen(), ratio);
    return {topLeft, QSize(end.x() - topLeft.x(), end.y() - topLeft.y())};
}

// A Desk item as Qt Quick tells it, with its place in pixels and its press carried out.
class DeskItem : public QAccessibleQuickItem {
public:
    using QAccessibleQuickItem::QAccessibleQuickItem;

    // Qt Quick's finding of a child at a point and of what is off screen compare through
    // rect(), so answering it in pixels turns both to pixels as well, but for the window's own
    // area, which the offscreen state takes in scaled units.
    QRect rect() const override { return inPixels(QAccessibleQuickItem::rect(), item()->window()); }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleQuickItem::state();
        state.offscreen = !inPixels(viewRect(), item()->window()).intersects(rect());
        return state;
    }

    // Qt Quick Controls call a menu's title in the bar a menu bar itself; it is an item of the
    // bar, as in Qt's other menu bars.
    QAccessible::Role role() const override
    {
        if (item()->inherits("QQuickMenuBarItem"))
            return QAccessible::MenuItem;
        return QAccessibleQuickItem::role();
    }

    // Qt Quick offers a press by the role alone, which leaves out the list's box.
    QStringList actionNames() const override
    {
        QStringList names = QAccessibleQuickItem::actionNames();
        if (pressable() && !names.contains(pressAction()))
            names.prepend(pressAction());
        return names;
    }

    // A press is a Space key's press and release, which every kind of button, the check box,
    // a menu item and a list's box answer as a click, whether or not they have the focus.
    void doAction(const QString& name) override
    {
        QQuickItem* target = item();
        if (name != pressAction() || !pressable()) {
            QAccessibleQuickItem::doAction(name);
            return;
        }
        if (!target->isEnabled() || !target->isVisible())
            return;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(target, &release);
    }

private:
    bool pressable() const
    {
        return item()->inherits("QQuickAbstractButton") || item()->inherits("QQuickComboBox");
    }
};

class DeskWindow : public QAccessibleQuickWindow {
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
QAccessibleInterface* deskAccessible(const QString& key, QObject* object)
{
    if (key == QLatin1String("QQuickWindow")) {
        if (auto* window = qobject_cast<QQuickWindow*>(object))
            return new DeskWindow(window);
        return nullptr;
    }
    if (key != QLatin1String("QQuickItem") && key != QLatin1String("QQuickPage"))
        return nullptr;
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item)
        return nullptr;
    auto face = std::make_unique<DeskItem>(item);
    // As Qt Quick does: items without accessible properties of their own stay out of the tree.
    return face->isAccessible() ? face.release() : nullptr;
}

} // namespace

namespace desk {

void installAccessibility()
{
    QAccessible::removeFactory(&deskAccessible);
    QAccessible::installFactory(&deskAccessible);
}

} // namespace desk
