#pragma once

#include <QColor>

// The program's two colours: the accent and the dark background.
namespace palette {

QColor lime();
QColor ink();

} // namespace palette
