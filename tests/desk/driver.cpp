/*
 * Finds items in a Qt Quick window and sends them mouse and key events. Lookups by name go through
 * item() to the recursive find(), and clicks end in the one overload that draws a frame first.
 * Typing and pasting begin with a click, which gives the field the focus. A missing item yields
 * null, false or a placeholder, but the window itself must exist before most calls.
 */
#include "desk/driver.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

Driver::Driver(std::function<QQuickWindow*()> window) : m_window(std::move(window)) {}

QQuickItem* Driver::find(QQuickItem* from, const std::function<bool(QQuickItem*)>& matches)
{
    if (!from)
        return nullptr;
    // The parent is tested before its children, so with duplicate names the outermost or earliest
    // item wins, hidden ones included.
    if (matches(from))
        return from;
    const auto children = from->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = find(child, matches))
            return found;
    }
    return nullptr;
}

QQuickItem* Driver::find(QQuickItem* from, const QString& name)
{
    return find(from, [&name](QQuickItem* at) { return at->objectName() == name; });
}

QQuickItem* Driver::item(const QString& name) const
{
    return find(window()->contentItem(), name);
}

bool Driver::shows(const QString& name) const
{
    QQuickItem* found = item(name);
    return found && found->isVisible();
}

QString Driver::text(const QString& name) const
{
    QQuickItem* found = item(name);
    // A missing "title" reads as "<no title>", so a failed comparison names the item instead of
    // showing an empty text.
    return found ? found->property("text").toString() : QStringLiteral("<no %1>").arg(name);
}

void Driver::draw() const
{
    // The image is dropped; grabbing it forces the pending layout and rendering.
    window()->grabWindow();
}

namespace {
QPoint centre(QQuickItem* target)
{
    // An unscaled 40 by 20 item at (100, 50) in the scene gives (120, 60).
    return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
}
} // namespace

bool Driver::click(QQuickItem* target) const
{
    // Must come before the visibility test and the centre, which could otherwise rest on an
    // outdated layout.
    draw();
    if (!target || !target->isVisible())
        return false;
    QTest::mouseClick(window(), Qt::LeftButton, {}, centre(target));
    return true;
}

bool Driver::click(const QString& name) const
{
    return click(item(name));
}

void Driver::key(int key, Qt::KeyboardModifiers modifiers) const
{
    QTest::keyClick(window(), Qt::Key(key), modifiers);
}

void Driver::keys(const QString& typed) const
{
    // A character outside Latin-1 would turn into 0 here; such text has to go through paste().
    for (const QChar character : typed)
        QTest::keyClick(window(), character.toLatin1());
}

bool Driver::type(const QString& name, const QString& typed) const
{
    if (!click(name))
        return false;
    keys(typed);
    return true;
}

bool Driver::paste(const QString& name, const QString& pasted) const
{
    if (!click(name))
        return false;
    // The clipboard is shared state, and its former content is not restored.
    QGuiApplication::clipboard()->setText(pasted);
    key(Qt::Key_V, Qt::ControlModifier);
    return true;
}

QQuickItem* Driver::popupEntry(const QString& label) const
{
    return find(window()->contentItem(), [&label](QQuickItem* at) {
        // Buttons with an object name are passed over, so entries must stay unnamed. An entry
        // "&Help" matches the label "Help"; a label containing the marker never matches.
        return at->inherits("QQuickAbstractButton") && !at->inherits("QQuickComboBox") &&
               at->objectName().isEmpty() &&
               at->property("text").toString().remove(u'&') == label && at->isVisible();
    });
}

bool Driver::choose(QQuickItem* opener, const QString& label) const
{
    if (!click(opener))
        return false;
    QQuickItem* entry = nullptr;
    // Each try draws and searches again, because the entry may not exist until its pop-up opens.
    // The last hit is the one clicked.
    const auto shown = [&] {
        draw();
        return (entry = popupEntry(label)) != nullptr;
    };
    return QTest::qWaitFor(shown, 10000) && click(entry);
}
