#pragma once

#include "coaching/cards.h"

#include <QString>
#include <QStringList>

// What a model's card triple is worth to the user, measured on the cards as the program reads
// them: each test is a plain rule over the words, stated beside it, so that a figure says
// exactly what was counted.
namespace quality {

// Why the screening (acceptable()) turns the triple down, found by asking it again about parts
// of the cards: "an empty card", "a card of 300 characters or more", or the shortest piece of
// text it rejects on its own, lower-cased ("i'll", "$", "logo"). Empty when it is accepted.
QString rejection(const Cards& cards, const QString& client);

// ASK NEXT is one question: it ends with "?" (after trailing blanks) and holds no other "?".
bool oneQuestion(const QString& question);

// SAY speaks in the first person to the client: it holds a word of the first person (I, I'm,
// I'd, I've, me, my, we, we're, we'd, we've, us, our, let's), does not name the client or
// customer in the third person, and does not begin with an instruction to the user (Ask, Tell,
// Say, Explain, Remind, Suggest, Offer, Mention, Respond, Reply, Confirm, Check).
bool firstPerson(const QString& reply);

// CHECK is a reminder to the user rather than a line to say: it is no question (no "?"), holds no
// word of the first person singular (I, I'm, I'd, I've, me, my, let's) and does not open as
// talk does (Thanks, Thank, Yes, Sure, Great, Absolutely, Of course, Hi, Hello, That sounds).
bool reminder(const QString& check);

// The most words in a row of the client's text that one card repeats (case, punctuation and
// apostrophe forms aside).
int echoed(const Cards& cards, const QString& client);
// Repeating five or more in a row counts as repeating the client's words back.
constexpr int echoWords = 5;

// A card that is one of the schema's descriptions ("A short private reminder for the user"),
// case and a final full stop aside: the model copied the request instead of answering it. The
// descriptions are read from the schema the program sends.
bool copiesSchema(const Cards& cards);

// The answer's text names the three members in card order (reply, question, check).
bool inCardOrder(const QString& content);

// The words of a text as these rules compare them: lower case, letters, digits and apostrophes.
QStringList words(const QString& value);

} // namespace quality
