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
// Text from elsewhere (a model's cards, server messages, names of models and applications) as
// it may be compared and shown, so that the rules read what the user reads:
// - every white space character (tab, line breaks, no-break and other spaces) becomes the
//   ordinary space, and every other C0 or C1 control and DEL goes;
// - lone surrogates, private-use and unassigned code points, noncharacters and the object
//   replacement character U+FFFC go;
// - the bidirectional controls (embeddings, overrides, isolates and direction marks) go, so that
//   no such text reads in an order other than the one it is stored in;
// - each character keeps at most clusterLimit code points.
// A NUL is one more control that goes: it never ends the text.
QString plain(const QString& value);
// plain(), on one line: every run of white space as one blank, trimmed.
QString line(const QString& value);
// Full Unicode default lower-casing (U+0130 becomes two code points), whatever the locale.
QString lower(const QString& value);
// Upper-casing with the same rules, for labels drawn from user text.
QString upper(const QString& value);
// A line for a terminal: every control that is still in the text (C0, DEL, C1, lone surrogates,
// bidirectional controls) written as an escape such as \x1b or \u202e, so that nothing printed
// can move the cursor, colour the terminal or reorder what follows.
QString printable(const QString& value);
// printable() as the UTF-8 bytes of one line with its line feed, NULs included as escapes.
QByteArray terminal(const QString& value);

} // namespace text
