/*
 * Compares recognised text with what was said. words() brings a text to a common form, lower-case
 * words with numbers and some symbols spelled out, and errors() counts the fewest word edits
 * between two such lists. Both sides have to go through words() first, or a difference in spelling
 * counts as a recognition error. Numbers found by words() are handed to number(), which builds on
 * spell() and turns the result into an ordinal or an amount of dollars where the text has one.
 */
#include "scoring.h"

#include <QRegularExpression>
#include <QVector>
#include <algorithm>
#include <array>

namespace scoring {

namespace {

constexpr std::array<const char*, 20> small{
    "zero",     "one",     "two",     "three",     "four",     "five",    "six",
    "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",  "thirteen",
    "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
// The first two entries only keep the index equal to the tens digit; numbers below 20 are taken
// from `small`.
constexpr std::array<const char*, 10> tens{"",      "",      "twenty",  "thirty", "forty",
                                           "fifty", "sixty", "seventy", "eighty", "ninety"};

// Spells 0 to 999: 342 gives "three hundred forty two". A remainder of zero is left out, so 300 is
// "three hundred", while 0 alone still gives "zero" because nothing precedes it.
QString belowThousand(int number)
{
    QStringList parts;
    if (number >= 100) {
        parts << QLatin1String(small[size_t(number / 100)]) << QStringLiteral("hundred");
        number %= 100;
    }
    if (number >= 20) {
        parts << QLatin1String(tens[size_t(number / 10)]);
        number %= 10;
        if (number > 0)
            parts << QLatin1String(small[size_t(number)]);
    } else if (number > 0 || parts.isEmpty()) {
        parts << QLatin1String(small[size_t(number)]);
    }
    return parts.join(' ');
}

// "twenty one" -> "twenty first".
QString ordinal(const QString& cardinal)
{
    static const QList<std::pair<QString, QString>> irregular{
        {QStringLiteral("one"), QStringLiteral("first")},
        {QStringLiteral("two"), QStringLiteral("second")},
        {QStringLiteral("three"), QStringLiteral("third")},
        {QStringLiteral("five"), QStringLiteral("fifth")},
        {QStringLiteral("eight"), QStringLiteral("eighth")},
        {QStringLiteral("nine"), QStringLiteral("ninth")},
        {QStringLiteral("twelve"), QStringLiteral("twelfth")}};
    QStringList parts = cardinal.split(' ');
    QString& last = parts.last();
    // Keeps the general endings off a word already replaced, which would turn "first" into
    // "firstth". Words outside the table get "ieth" for a final y, as in "twentieth", or else
    // "th".
    bool done = false;
    for (const auto& [from, to] : irregular) {
        if (last == from) {
            last = to;
            done = true;
        }
    }
    if (!done && last.endsWith('y'))
        last = last.chopped(1) + QStringLiteral("ieth");
    else if (!done)
        last += QStringLiteral("th");
    return parts.join(' ');
}

// One run of digits (with thousands separators, a decimal part, an ordinal suffix) in words.
QString number(const QRegularExpressionMatch& match)
{
    // The captures are the dollar sign, the whole part, the decimals with their point, and the
    // ordinal suffix. "$2,000" loses its comma and becomes "two thousand dollars".
    QString whole = match.captured(2);
    whole.remove(',');
    QString text = spell(whole.toLongLong());
    if (!match.captured(3).isEmpty()) {
        // Decimals are read digit by digit: 3.25 becomes "three point two five".
        QStringList digits;
        for (const QChar digit : match.captured(3).mid(1))
            digits << QLatin1String(small[size_t(digit.digitValue())]);
        text += QStringLiteral(" point ") + digits.join(' ');
    }
    if (!match.captured(4).isEmpty())
        text = ordinal(text);
    if (!match.captured(1).isEmpty())
        text +=
            whole == QLatin1String("1") ? QStringLiteral(" dollar") : QStringLiteral(" dollars");
    // The spaces separate the number from letters that touch it: "mp3" becomes "mp three".
    return QLatin1Char(' ') + text + QLatin1Char(' ');
}

} // namespace

QString spell(qint64 value)
{
    // Without this case zero would add no parts and come out as an empty string.
    if (value == 0)
        return QStringLiteral("zero");
    QStringList parts;
    const std::array<std::pair<qint64, const char*>, 2> scales{
        {{1000000, "million"}, {1000, "thousand"}}};
    // The larger scale comes first and each step leaves its remainder to the next: 2,345,000 gives
    // "two million", then "three hundred forty five thousand", and nothing for the final zero.
    for (const auto& [scale, name] : scales) {
        if (value >= scale) {
            parts << belowThousand(int(value / scale)) << QLatin1String(name);
            value %= scale;
        }
    }
    if (value > 0)
        parts << belowThousand(int(value));
    return parts.join(' ');
}

QStringList words(const QString& text)
{
    // The closing word boundary leaves digits followed directly by other letters alone, so "5pm"
    // stays one word while "21st" is spelled out.
    static const QRegularExpression numbers(
        QStringLiteral("(\\$)?(\\d[\\d,]*)(\\.\\d+)?(st|nd|rd|th)?\\b"));
    static const QRegularExpression time(QStringLiteral("(\\d+):(\\d\\d)"));
    static const QRegularExpression other(QStringLiteral("[^a-z0-9' ]"));
    static const QRegularExpression looseApostrophes(QStringLiteral("(^|\\s)'+|'+(\\s|$)"));

    // Lower case comes first because the patterns for suffixes and for permitted characters know
    // only small letters.
    QString lowered = text.toLower();
    // A typographic apostrophe has to become a plain one before `other` runs, or "don’t" would
    // split into "don" and "t".
    lowered.replace(QChar(0x2019), QLatin1Char('\''));
    lowered.replace(time, QStringLiteral("\\1 \\2"));
    // These symbols are spoken, so they become words before `other` blanks out what is left of the
    // punctuation.
    lowered.replace('#', QStringLiteral(" pound "));
    lowered.replace('%', QStringLiteral(" percent "));
    lowered.replace('&', QStringLiteral(" and "));
    lowered.replace('-', ' ');

    // Rebuilds the text from the stretches between numbers and the spelled numbers; `at` is the
    // end of the last match, and the tail is added after the loop.
    QString spelled;
    qsizetype at = 0;
    for (auto it = numbers.globalMatch(lowered); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        spelled += lowered.mid(at, match.capturedStart() - at) + number(match);
        at = match.capturedEnd();
    }
    spelled += lowered.mid(at);
    spelled.replace(other, QStringLiteral(" "));
    // Removes apostrophes used as quotation marks at the edge of a word and keeps those inside
    // one, as in "don't".
    spelled.replace(looseApostrophes, QStringLiteral("\\1 \\2"));
    return spelled.split(' ', Qt::SkipEmptyParts);
}

// Word-level edit distance kept in a single row: row[j] is the fewest edits between the said words
// so far and the first j heard words. For "call me back" heard as "call back" the row goes from 0
// 1 2 through 1 0 1 and 2 1 1 to 3 2 1, so the result is 1. If either list is empty, the result is
// the length of the other.
qsizetype errors(const QStringList& said, const QStringList& heard)
{
    QVector<qsizetype> row(heard.size() + 1);
    for (qsizetype j = 0; j <= heard.size(); ++j)
        row[j] = j;
    for (qsizetype i = 1; i <= said.size(); ++i) {
        // Holds the previous row's value at j - 1, which the loop has already overwritten by the
        // time it is needed.
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= heard.size(); ++j) {
            const qsizetype above = row[j];
            // The three choices are a said word that was missed, an extra word that was heard, and
            // a pair that matches for nothing or is substituted at a cost of 1.
            row[j] = std::min(
                {row[j] + 1, row[j - 1] + 1, diagonal + (said[i - 1] == heard[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[heard.size()];
}

} // namespace scoring
