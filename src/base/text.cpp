#include "base/text.h"

#include <QList>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace {

// Qt 6.4 puts grapheme boundaries between the two halves of a surrogate pair when the pair
// follows Indic text ("\u0915" then an emoji); a cut there would leave half a character.
bool splitsPair(const QString& value, qsizetype position)
{
    return position > 0 && position < value.size() && value.at(position - 1).isHighSurrogate() &&
           value.at(position).isLowSurrogate();
}

qsizetype next(QTextBoundaryFinder& finder, const QString& value)
{
    qsizetype position;
    do
        position = finder.toNextBoundary();
    while (splitsPair(value, position));
    return position;
}

qsizetype previous(QTextBoundaryFinder& finder, const QString& value)
{
    qsizetype position;
    do
        position = finder.toPreviousBoundary();
    while (splitsPair(value, position));
    return position;
}

// The code units of a cluster that hold its first clusterLimit code points.
qsizetype kept(QStringView cluster)
{
    qsizetype units = 0;
    for (qsizetype points = 0; points < text::clusterLimit && units < cluster.size(); ++points)
        units += cluster.at(units).isHighSurrogate() && units + 1 < cluster.size() ? 2 : 1;
    return units;
}

// A cluster's code units once capped to clusterLimit code points.
qsizetype capped(QStringView cluster)
{
    // A cluster of no more code units than the limit has no more code points either.
    return cluster.size() <= text::clusterLimit ? cluster.size() : kept(cluster);
}

bool fits(qsizetype units, qsizetype weight)
{
    return weight == text::unbounded || units <= weight;
}

// Joins the clusters between the boundaries, each capped; ordinary text is one plain copy.
QString join(const QString& value, const QList<qsizetype>& boundaries)
{
    bool heavy = false;
    for (qsizetype i = 1; i < boundaries.size() && !heavy; ++i)
        heavy = boundaries.at(i) - boundaries.at(i - 1) > text::clusterLimit;
    const qsizetype start = boundaries.isEmpty() ? 0 : boundaries.first();
    const qsizetype end = boundaries.isEmpty() ? 0 : boundaries.last();
    if (!heavy)
        return value.mid(start, end - start);
    QString result;
    for (qsizetype i = 1; i < boundaries.size(); ++i) {
        const QStringView cluster =
            QStringView(value).mid(boundaries.at(i - 1), boundaries.at(i) - boundaries.at(i - 1));
        result += cluster.left(capped(cluster));
    }
    return result;
}

// What plain() does with one code point.
enum class Fate { keep, blank, drop };

bool bidirectional(char32_t c)
{
    return c == U'\u061C' || c == U'\u200E' || c == U'\u200F' ||
           (c >= U'\u202A' && c <= U'\u202E') || (c >= U'\u2066' && c <= U'\u2069');
}

bool noncharacter(char32_t c)
{
    return (c >= U'\uFDD0' && c <= U'\uFDEF') || (c & 0xFFFE) == 0xFFFE;
}

bool control(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

Fate fate(char32_t c)
{
    if (c == U' ')
        return Fate::keep;
    // Tab, line feed, NEL, the no-break and ideographic spaces, the line and paragraph
    // separators: white space of every kind reads as a blank.
    if (QChar::isSpace(c))
        return Fate::blank;
    if (control(c) || bidirectional(c) || noncharacter(c) || c == U'\uFFFC')
        return Fate::drop;
    switch (QChar::category(c)) {
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
        return Fate::drop;
    default:
        return Fate::keep;
    }
}

} // namespace

namespace text {

qsizetype count(const QString& value)
{
    if (value.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, value);
    qsizetype clusters = 0;
    while (next(finder, value) != -1)
        ++clusters;
    return clusters;
}

QString first(const QString& value, qsizetype n, qsizetype weight)
{
    if (n <= 0 || value.isEmpty())
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, value);
    QList<qsizetype> boundaries{0};
    qsizetype units = 0;
    while (boundaries.size() <= n) {
        const qsizetype end = next(finder, value);
        if (end == -1)
            break;
        units += capped(QStringView(value).mid(boundaries.last(), end - boundaries.last()));
        if (!fits(units, weight))
            break;
        boundaries << end;
    }
    return join(value, boundaries);
}

QString last(const QString& value, qsizetype n, qsizetype weight)
{
    if (n <= 0 || value.isEmpty())
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, value);
    finder.toEnd();
    // Gathered from the end backwards, then put in reading order.
    QList<qsizetype> boundaries{value.size()};
    qsizetype units = 0;
    while (boundaries.size() <= n) {
        const qsizetype start = previous(finder, value);
        if (start == -1)
            break;
        units += capped(QStringView(value).mid(start, boundaries.last() - start));
        if (!fits(units, weight))
            break;
        boundaries << start;
    }
    std::reverse(boundaries.begin(), boundaries.end());
    return join(value, boundaries);
}

QString plain(const QString& value)
{
    QString kept;
    kept.reserve(value.size());
    bool changed = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c.isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate()) {
            const char32_t point = QChar::surrogateToUcs4(c, value.at(i + 1));
            ++i;
            if (fate(point) == Fate::keep)
                kept += QStringView(value).mid(i - 1, 2);
            else
                changed = true;
            continue;
        }
        // A Windows line break is one break, and so one blank.
        if (c == u'\r' && i + 1 < value.size() && value.at(i + 1) == u'\n') {
            changed = true;
            continue;
        }
        switch (c.isSurrogate() ? Fate::drop : fate(c.unicode())) {
        case Fate::keep:
            kept += c;
            break;
        case Fate::blank:
            kept += u' ';
            changed = true;
            break;
        case Fate::drop:
            changed = true;
            break;
        }
    }
    const QString& result = changed ? kept : value;
    return result.isEmpty() ? QString() : first(result, count(result));
}

QString line(const QString& value)
{
    return plain(value).simplified();
}

QString lower(const QString& value)
{
    // QString's case mapping uses the Unicode tables alone, never the current locale.
    return value.toLower();
}

QString upper(const QString& value)
{
    // As lower(): the Unicode tables alone.
    return value.toUpper();
}

QString printable(const QString& value)
{
    QString shown;
    shown.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c.isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate()) {
            shown += QStringView(value).mid(i++, 2);
            continue;
        }
        const char16_t u = c.unicode();
        if (u < 0x80 && control(u))
            shown += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else if (control(u) || c.isSurrogate() || bidirectional(u))
            shown += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

QByteArray terminal(const QString& value)
{
    return printable(value).toUtf8() + '\n';
}

} // namespace text
