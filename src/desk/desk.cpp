#include "desk/desk.h"

#include "desk/accessibility.h"
#include "desk/glyphs.h"
#include "session/coach.h"
#include "session/modelsettings.h"

#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>

namespace {

// Read-only text holds back the keys a text control may use, which would keep the window's
// shortcuts (Ctrl+L, Ctrl+H, Ctrl+Q) from it: such text keeps only what selects and copies.
class ShortcutPassage : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ShortcutOverride)
            return false;
        const auto* window = qobject_cast<QQuickWindow*>(watched);
        const QQuickItem* focused = window ? window->activeFocusItem() : nullptr;
        if (!focused || !focused->inherits("QQuickTextEdit") ||
            !focused->property("readOnly").toBool())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const bool modified =
            key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if (!modified || key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll))
            return false;
        event->ignore();
        return true;
    }
};

} // namespace

// Generated with the QML module; referenced so the linker keeps the module's registration.
extern void qml_register_types_Murmurline_Desk();

namespace desk {

void install(QQmlEngine& engine)
{
    volatile auto registration = &qml_register_types_Murmurline_Desk;
    Q_UNUSED(registration);

    // Fusion draws desktop controls and follows the application's (dark) palette.
    if (QQuickStyle::name().isEmpty())
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    installAccessibility();
    if (!engine.imageProvider(QStringLiteral("glyph")))
        engine.addImageProvider(QStringLiteral("glyph"), new Glyphs);
}

std::unique_ptr<QQuickWindow> create(QQmlEngine& engine, Coach& coach, ModelSettings* settings)
{
    install(engine);
    QQmlComponent component(&engine,
                            QUrl(QStringLiteral("qrc:/qt/qml/Murmurline/Desk/DeskWindow.qml")));
    QObject* object = component.createWithInitialProperties(
        {{QStringLiteral("coach"), QVariant::fromValue(&coach)},
         {QStringLiteral("settings"), QVariant::fromValue(settings)}});
    if (!object) {
        for (const QQmlError& error : component.errors())
            qWarning("%s", qPrintable(error.toString()));
        return nullptr;
    }
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(object));
    if (!window) {
        delete object;
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(window.get(), QQmlEngine::CppOwnership);
    window->installEventFilter(new ShortcutPassage(window.get()));
    return window;
}

} // namespace desk
