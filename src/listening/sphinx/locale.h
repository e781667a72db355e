#pragma once

#include <QString>

namespace sphinx {

// Whether a folder name has a locale's shape, such as "en-GB" or "en-gb".
bool isLocaleName(const QString& name);

// A locale named as Sphinx::recognizer() is asked for it: "en-gb" is "en-GB".
QString canonical(const QString& name);

} // namespace sphinx
