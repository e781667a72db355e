#include "base/text.h"

#include <QTextBoundaryFinder>

namespace text {

qsizetype count(const QString& value)
{
    if (value.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, value);
    qsizetype clusters = 0;
    while (finder.toNextBoundary() != -1)
        ++clusters;
    return clusters;
}

QString first(const QString& value, qsizetype n)
{
    if (n <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, value);
    qsizetype position = 0;
    for (qsizetype taken = 0; taken < n; ++taken) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return value;
        position = next;
    }
    return value.left(position);
}

QString last(const QString& value, qsizetype n)
{
    if (n <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, value);
    finder.toEnd();
    qsizetype position = value.size();
    for (qsizetype taken = 0; taken < n; ++taken) {
        const qsizetype previous = finder.toPreviousBoundary();
        if (previous <= 0)
            return value;
        position = previous;
    }
    return value.mid(position);
}

QString lower(const QString& value)
{
    // QString's case mapping uses the Unicode tables alone, never the current locale.
    return value.toLower();
}

QString upper(const QString& value)
{
    return value.toUpper();
}

} // namespace text
