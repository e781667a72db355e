#include "desk/textrules.h"

#include "base/text.h"

#include <QFontMetricsF>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>

namespace {

// Where each word of the text starts, or each character where `words` is false.
QList<qsizetype> starts(const QString& value, bool words)
{
    QList<qsizetype> found;
    QTextBoundaryFinder finder(words ? QTextBoundaryFinder::Word : QTextBoundaryFinder::Grapheme,
                               value);
    for (qsizetype at = finder.toNextBoundary(); at != -1 && at < value.size();
         at = finder.toNextBoundary()) {
        if (!words || finder.boundaryReasons().testFlag(QTextBoundaryFinder::StartOfItem))
            found << at;
    }
    return found;
}

} // namespace

QString TextRules::last(const QString& value, int n) const
{
    return text::last(value, n);
}

QString TextRules::upper(const QString& value) const
{
    return text::upper(value);
}

bool TextRules::blank(const QString& value) const
{
    // Every space separator lies in the Basic Multilingual Plane, so a surrogate is never one.
    for (const QChar character : value) {
        if (character != QLatin1Char('\t') && character.category() != QChar::Separator_Space)
            return false;
    }
    // An empty text never enters the loop and so counts as blank.
    return true;
}

QString TextRules::elided(const QString& value, const QFont& font, qreal width) const
{
    if (width <= 0)
        return value;
    // A pixel stays free for the cursor that a text control adds to its text's width.
    return QFontMetricsF(font).elidedText(value, Qt::ElideRight, std::max(0.0, width - 1));
}

QString TextRules::clipped(const QString& value, const QFont& font, qreal width, int lines) const
{
    if (width <= 0 || lines <= 0 || lineCount(value, font, width) <= lines)
        return value;
    // The longest start that fits with an ellipsis after it, cut between characters.
    const QList<qsizetype> ends = starts(value, false);
    const QString ellipsis = QStringLiteral("\u2026");
    qsizetype low = 0;
    qsizetype high = ends.size();
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (lineCount(value.left(ends[middle - 1]) + ellipsis, font, width) <= lines)
            low = middle;
        else
            high = middle - 1;
    }
    return low == 0 ? ellipsis : value.left(ends[low - 1]) + ellipsis;
}

QString TextRules::question(const QString& value) const
{
    return text::last(value, questionLimit, questionLimit * text::unitsPerCharacter);
}

QString TextRules::notes(const QString& value) const
{
    return text::first(value, notesLimit, notesLimit * text::unitsPerCharacter);
}

int TextRules::lineCount(const QString& value, const QFont& font, qreal width)
{
    QTextLayout layout(value, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int count = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides how much text this line takes, so it must be set before the next
        // createLine().
        line.setLineWidth(width);
        ++count;
    }
    layout.endLayout();
    return count;
}

QString TextRules::tail(const QString& value, const QFont& font, qreal width, int lines,
                        int characters) const
{
    const QString kept = characters > 0 ? text::last(value, characters) : value;
    const bool short_ = kept.size() < value.size();
    if (!short_ && (width <= 0 || lines <= 0 || lineCount(value, font, width) <= lines))
        return value;

    // The tail starts at a word where one fits, else (a word longer than the room) at a
    // character. Where the characters were cut, the first word kept may be a part of one.
    const bool whole = !short_ || value.at(value.size() - kept.size() - 1).isSpace();
    const QString ellipsis = QStringLiteral("\u2026");
    for (const bool words : {true, false}) {
        QList<qsizetype> cuts = starts(kept, words);
        if (words && whole && (kept.isEmpty() || !kept.at(0).isSpace()))
            cuts.prepend(0);
        if (short_ && !words)
            cuts.prepend(0);
        // Find the earliest cut whose tail fits; shorter tails fit at least as well.
        qsizetype low = 0;
        qsizetype high = cuts.size();
        const auto fits = [&](qsizetype at) {
            return width <= 0 || lines <= 0 ||
                   lineCount(ellipsis + kept.mid(cuts[at]), font, width) <= lines;
        };
        while (low < high) {
            const qsizetype middle = (low + high) / 2;
            if (fits(middle))
                high = middle;
            else
                low = middle + 1;
        }
        if (low < cuts.size())
            return ellipsis + kept.mid(cuts[low]);
    }
    return ellipsis;
}

void TextRules::space(QQuickTextDocument* document, qreal extra) const
{
    if (!document || !document->textDocument())
        return;
    QTextDocument* content = document->textDocument();
    bool spaced = true;
    for (QTextBlock block = content->begin(); block.isValid() && spaced; block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        spaced = format.lineHeightType() == QTextBlockFormat::LineDistanceHeight &&
                 qFuzzyCompare(format.lineHeight(), extra);
    }
    // Changing the format tells the control its content changed; only change it once.
    if (spaced)
        return;
    // Only the line height is set here, so the merge leaves the blocks' other formatting alone.
    QTextBlockFormat format;
    format.setLineHeight(extra, QTextBlockFormat::LineDistanceHeight);
    QTextCursor cursor(content);
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(format);
}
