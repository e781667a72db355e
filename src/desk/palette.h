#pragma once

#include <QColor>

// The program's two colours: the accent and the dark background.
namespace palette {

QColor lime();
QColor ink();

// Fixes both colours for the process; called first thing by main.
void set();

} // namespace palette
