#pragma once

#include <QQuickWindow>
#include <memory>

class Coach;
class ModelSettings;
class QQmlEngine;

namespace desk {

// Readies an engine for the Desk: the QML module, its symbols and the controls' style.
void install(QQmlEngine& engine);

// Creates the (still hidden) window whose content is the Desk showing `coach`; it must go
// before the engine does. Null if the QML could not be loaded, with the reasons as warnings.
// `settings`, when given, is what the settings view edits; it must outlive the window.
std::unique_ptr<QQuickWindow> create(QQmlEngine& engine, Coach& coach,
                                     ModelSettings* settings = nullptr);

} // namespace desk
