#pragma once

#include <QString>

// Length and comparison rules for all user text: lengths count user-perceived characters
// (extended grapheme clusters), and lower-casing is full and independent of the locale.
namespace text {

// Code points kept of one user-perceived character wherever text is cut. Unicode's stream-safe
// form allows 30 combining marks in a row and real writing needs far fewer, while a letter
// followed by 100,000 marks would otherwise pass as one character and weigh 200 kB.
inline constexpr qsizetype clusterLimit = 32;

// Code units a character may average where the weight of text is bounded. Prose needs one or
// two, emoji four to eleven; text that needs more is made to be heavy.
inline constexpr qsizetype unitsPerCharacter = 8;

// No weight limit: only the character count bounds the result.
inline constexpr qsizetype unbounded = -1;

// Number of user-perceived characters.
qsizetype count(const QString& value);
// The first n user-perceived characters, or the whole text when it is shorter; each keeps at
// most clusterLimit code points. With a weight, the result also holds at most that many UTF-16
// code units, cut between characters.
QString first(const QString& value, qsizetype n, qsizetype weight = unbounded);
// The last n user-perceived characters, with the same rules as first().
QString last(const QString& value, qsizetype n, qsizetype weight = unbounded);
// Text from elsewhere (a model's cards, application names) as it may be compared and shown:
// each character keeps at most clusterLimit code points, and the bidirectional controls
// (embeddings, overrides, isolates and direction marks) are gone, so that no such text reads in
// an order other than the one it is stored in or reorders what is shown after it.
QString plain(const QString& value);
// plain(), on one line: every run of white space, line breaks included, as one blank, trimmed.
QString line(const QString& value);
// Full Unicode default lower-casing (U+0130 becomes two code points), whatever the locale.
QString lower(const QString& value);
// Upper-casing with the same rules, for labels drawn from user text.
QString upper(const QString& value);

} // namespace text
