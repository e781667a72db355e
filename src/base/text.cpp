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
    // Every bidirectional control lies in the Basic Multilingual Plane.
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        const bool control = u == 0x061C || u == 0x200E || u == 0x200F ||
                             (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
        if (!control)
            kept += c;
    }
    return kept.isEmpty() ? kept : first(kept, count(kept));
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

} // namespace text
