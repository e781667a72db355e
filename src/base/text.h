#pragma once

#include <QString>

// Length and comparison rules for all user text: lengths count user-perceived characters
// (extended grapheme clusters), and lower-casing is full and independent of the locale.
namespace text {

// Number of user-perceived characters.
qsizetype count(const QString& value);
// The first n user-perceived characters, or the whole text when it is shorter.
QString first(const QString& value, qsizetype n);
// The last n user-perceived characters, or the whole text when it is shorter.
QString last(const QString& value, qsizetype n);
// Full Unicode default lower-casing (U+0130 becomes two code points), whatever the locale.
QString lower(const QString& value);
// Upper-casing with the same rules, for labels drawn from user text.
QString upper(const QString& value);

} // namespace text
