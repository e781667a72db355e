#include "model/quality.h"

#include "base/text.h"
#include "coaching/chat.h"
#include "coaching/screening.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>

namespace quality {

namespace {

// A text of its own, tested where the other two cards can change nothing.
bool refused(const QString& piece, const QString& client)
{
    return !acceptable(Cards{piece, QStringLiteral("-"), QStringLiteral("-")}, client);
}

// The shortest part of a refused text that is still refused: cut from the front while it
// stays refused, then from the back.
QString shortest(QString piece, const QString& client)
{
    while (piece.size() > 1 && refused(piece.mid(1), client))
        piece.remove(0, 1);
    while (piece.size() > 1 && refused(piece.chopped(1), client))
        piece.chop(1);
    return text::lower(piece.trimmed());
}

bool starts(const QStringList& words, const QStringList& openings)
{
    for (const QString& opening : openings) {
        const QStringList first = opening.split(u' ');
        if (words.size() >= first.size() && words.mid(0, first.size()) == first)
            return true;
    }
    return false;
}

bool any(const QStringList& words, const QSet<QString>& set)
{
    return std::any_of(words.begin(), words.end(),
                       [&](const QString& word) { return set.contains(word); });
}

} // namespace

QString rejection(const Cards& cards, const QString& client)
{
    if (acceptable(cards, client))
        return QString();
    if (!cards.complete())
        return QStringLiteral("an empty card");
    for (const QString* card : cards.each())
        if (text::count(*card) >= 300)
            return QStringLiteral("a card of 300 characters or more");
    for (const QString* card : cards.each())
        if (refused(*card, client))
            return shortest(*card, client);
    // Across the blank that joins two cards ("we" | "will").
    const QString joined = cards.reply + u' ' + cards.question + u' ' + cards.check;
    return shortest(joined, client);
}

QStringList words(const QString& value)
{
    QStringList list;
    QString word;
    for (QChar c : text::lower(value)) {
        if (c == u'\u2019' || c == u'\u2018')
            c = u'\'';
        if (c.isLetterOrNumber() || (c == u'\'' && !word.isEmpty())) {
            word += c;
            continue;
        }
        if (!word.isEmpty())
            list << word;
        word.clear();
    }
    if (!word.isEmpty())
        list << word;
    for (QString& each : list)
        while (each.endsWith(u'\''))
            each.chop(1);
    return list;
}

bool oneQuestion(const QString& question)
{
    const QString trimmed = question.trimmed();
    return trimmed.endsWith(u'?') && trimmed.count(u'?') == 1;
}

bool firstPerson(const QString& reply)
{
    static const QSet<QString> first{
        QStringLiteral("i"),     QStringLiteral("i'm"),   QStringLiteral("i'd"),
        QStringLiteral("i've"),  QStringLiteral("me"),    QStringLiteral("my"),
        QStringLiteral("we"),    QStringLiteral("we're"), QStringLiteral("we'd"),
        QStringLiteral("we've"), QStringLiteral("us"),    QStringLiteral("our"),
        QStringLiteral("let's"), QStringLiteral("i'll"),  QStringLiteral("we'll")};
    static const QSet<QString> thirdPerson{QStringLiteral("client"), QStringLiteral("client's"),
                                           QStringLiteral("customer"),
                                           QStringLiteral("customer's")};
    static const QStringList instructions{
        QStringLiteral("ask"),     QStringLiteral("tell"),    QStringLiteral("say"),
        QStringLiteral("explain"), QStringLiteral("remind"),  QStringLiteral("suggest"),
        QStringLiteral("offer"),   QStringLiteral("mention"), QStringLiteral("respond"),
        QStringLiteral("reply"),   QStringLiteral("confirm"), QStringLiteral("check")};
    const QStringList list = words(reply);
    return any(list, first) && !any(list, thirdPerson) && !starts(list, instructions);
}

bool reminder(const QString& check)
{
    static const QSet<QString> singular{QStringLiteral("i"),    QStringLiteral("i'm"),
                                        QStringLiteral("i'd"),  QStringLiteral("i've"),
                                        QStringLiteral("i'll"), QStringLiteral("me"),
                                        QStringLiteral("my"),   QStringLiteral("let's")};
    static const QStringList talk{QStringLiteral("thanks"),    QStringLiteral("thank"),
                                  QStringLiteral("yes"),       QStringLiteral("sure"),
                                  QStringLiteral("great"),     QStringLiteral("absolutely"),
                                  QStringLiteral("hi"),        QStringLiteral("hello"),
                                  QStringLiteral("of course"), QStringLiteral("that sounds")};
    const QStringList list = words(check);
    return !check.contains(u'?') && !any(list, singular) && !starts(list, talk);
}

bool copiesSchema(const Cards& cards)
{
    static const QSet<QString> descriptions = [] {
        QSet<QString> set;
        const QJsonObject properties = QJsonDocument::fromJson(chat::schema())
                                           .object()
                                           .value(QLatin1String("properties"))
                                           .toObject();
        for (const QJsonValue property : properties)
            set << words(property.toObject().value(QLatin1String("description")).toString())
                       .join(u' ');
        return set;
    }();
    for (const QString* card : cards.each())
        if (!card->trimmed().isEmpty() && descriptions.contains(words(*card).join(u' ')))
            return true;
    return false;
}

bool inCardOrder(const QString& content)
{
    const qsizetype reply = content.indexOf(QLatin1String("\"reply\""));
    const qsizetype question = content.indexOf(QLatin1String("\"question\""));
    const qsizetype check = content.indexOf(QLatin1String("\"check\""));
    return reply >= 0 && reply < question && question < check;
}

int echoed(const Cards& cards, const QString& client)
{
    const QStringList said = words(client);
    int most = 0;
    for (const QString* card : cards.each()) {
        const QStringList written = words(*card);
        // The longest common run of words, by dynamic programming over the two lists.
        QList<int> previous(written.size() + 1, 0);
        for (const QString& word : said) {
            QList<int> row(written.size() + 1, 0);
            for (qsizetype j = 0; j < written.size(); ++j)
                if (written[j] == word) {
                    row[j + 1] = previous[j] + 1;
                    most = std::max(most, row[j + 1]);
                }
            previous = row;
        }
    }
    return most;
}

} // namespace quality
