#pragma once

#include <QString>
#include <QStringList>

// Scoring of recognised text against what was said, both sides normalised the same way.
namespace scoring {

// Lower-case words as a recognizer writes them: numbers spelled out ("$2,000" is "two thousand
// dollars", "15th" is "fifteenth"), "#" as "pound", "%" as "percent", "&" as "and", hyphens as
// spaces, other punctuation dropped. Apostrophes inside words stay ("don't").
QStringList words(const QString& text);

// Words substituted, left out or added: the edit distance between the word sequences.
qsizetype errors(const QStringList& said, const QStringList& heard);

// The whole number spelled out in words ("two thousand"); up to 999 999 999.
QString spell(qint64 number);

} // namespace scoring
