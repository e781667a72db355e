#pragma once

// Drives a Qt Quick window as a user would: finds items by name, clicks, types and picks from
// pop-ups. Shared by the tests that show a window.

#include <QString>
#include <Qt>
#include <functional>

class QQuickItem;
class QQuickWindow;

class Driver {
public:
    // The window may be replaced between test cases; the driver asks for it each time.
    explicit Driver(std::function<QQuickWindow*()> window);

    QQuickWindow* window() const { return m_window(); }

    // The first item at or below `from`, depth first, that `matches`.
    static QQuickItem* find(QQuickItem* from, const std::function<bool(QQuickItem*)>& matches);
    static QQuickItem* find(QQuickItem* from, const QString& name);
    // The window's item with this object name.
    QQuickItem* item(const QString& name) const;

    // Whether the item exists and is on show (its own and its parents' visibility).
    bool shows(const QString& name) const;
    // The item's text property, or a placeholder naming a missing item.
    QString text(const QString& name) const;

    // Lays out and draws a frame, so items stand where a user would see them.
    void draw() const;

    bool click(QQuickItem* target) const;
    bool click(const QString& name) const;
    void key(int key, Qt::KeyboardModifiers modifiers = {}) const;
    // Types ASCII text key by key into whatever has the focus.
    void keys(const QString& typed) const;
    // Clicks into a text field and types, as a user would.
    bool type(const QString& name, const QString& typed) const;
    // Pastes through the clipboard and the Edit shortcut, for characters no key types.
    bool paste(const QString& name, const QString& pasted) const;

    // A visible entry of an open pop-up (the picker's list or a menu) or a menu title, found by
    // its text without a mnemonic's marker.
    QQuickItem* popupEntry(const QString& label) const;
    // Clicks `opener`, waits for its pop-up to show the entry and clicks that.
    bool choose(QQuickItem* opener, const QString& label) const;

private:
    std::function<QQuickWindow*()> m_window;
};
