#include "coaching/report.h"

#include "base/text.h"

#include <QStringList>

namespace {

// What the line shows of one card at most: the screening's own limit for a card.
constexpr qsizetype cardShown = 300;

QString shown(const QString& card)
{
    QString flat = card;
    flat.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (const QChar separator : {QChar(u'\n'), QChar(u'\r'), QChar(0x2028), QChar(0x2029)})
        flat.replace(separator, u' ');
    const QString cut = text::first(flat, cardShown);
    return cut.size() < flat.size() ? cut + u'\u2026' : cut;
}

} // namespace

QString report(const Outcome<Cards>& answer)
{
    if (!answer)
        return answer.failure().description;
    QStringList parts;
    const Cards& cards = answer.value();
    for (const QString* card : cards.each())
        parts << u'"' + shown(*card) + u'"';
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}
