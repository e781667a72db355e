/*
 * Picks reply, question and check cards for a client text by plain keyword search, with no model
 * involved. cues() lower-cases the text and walks the group table from the top; the first hit
 * decides, and a text without one gets the fallback triple. keywords() reads the same table, so a
 * keyword added there shows up in both.
 */
#include "coaching/guide.h"

#include "base/text.h"

#include <array>

namespace {

// Pointers to UTF-16 literals keep the table constexpr; triple() makes the QStrings when cards are
// needed.
struct Triple {
    const char16_t* reply;
    const char16_t* question;
    const char16_t* check;
};

struct Group {
    // Must be lower case, since cues() compares them with lower-cased text.
    const char16_t* keywords; // separated by '|'
    Triple cards;
};

// Tested in this order; the first group with a keyword anywhere in the text wins.
constexpr std::array<Group, 5> groups{{
    {u"cancel|refund|reschedule",
     {u"Let me check the booking terms before I confirm any fees.",
      u"Would another date work for you?",
      u"Check the notice period and any costs already incurred."}},
    {u"instalment|installment|payment|deposit|invoice",
     {u"Let me check which payment options we can offer.",
      u"What payment dates would work for you?",
      u"Check the deposit and when the balance is due."}},
    {u"second location|both locations",
     {u"Let me check what the quote covers and whether that would change the price or timing.",
      u"Would you need the same service at both locations?",
      u"Check the original quote before agreeing to extras."}},
    {u"price|budget|cost|dollar|$|cheaper|afford|quote",
     {u"Let\u2019s agree on the essentials first. I can then check what fits your budget.",
      u"What would you most like to keep?", u"Check the total including tax and any extras."}},
    {u"week|deadline|tomorrow|urgent|friday|launch|ready",
     {u"Let me check our availability before I promise a date.",
      u"What\u2019s the latest time that would work for you?",
      u"Check availability and allow time for approvals."}},
}};

constexpr Triple fallback{u"Let me check what we agreed and get back to you with the options.",
                          u"What matters most to you here?",
                          u"Confirm who needs to approve the next step."};

Cards triple(const Triple& cards)
{
    return {QString::fromUtf16(cards.reply), QString::fromUtf16(cards.question),
            QString::fromUtf16(cards.check)};
}

} // namespace

QStringList keywords()
{
    QStringList all;
    for (const Group& group : groups)
        all += QString::fromUtf16(group.keywords).split(u'|');
    return all;
}

// "Can we pay in two instalments?" contains "instalment" and gets the payment cards. Matches need
// no word boundary: "already" contains "ready". A text with both "cancel" and "friday" gets the
// cancellation cards, whose group comes first.
Cards cues(const QString& text)
{
    const QString lowered = text::lower(text);
    for (const Group& group : groups) {
        const QStringList keywords = QString::fromUtf16(group.keywords).split(u'|');
        for (const QString& keyword : keywords) {
            if (lowered.contains(keyword))
                return triple(group.cards);
        }
    }
    return triple(fallback);
}

const QStringList& examples()
{
    // Static, so the returned reference stays valid after the call. Each question reaches a
    // different keyword group.
    static const QStringList questions{
        QStringLiteral("Could you include our second location as well?"),
        QStringLiteral("Could you have everything ready by Friday?"),
        QStringLiteral("Can we keep the total under $2,000?"),
        QStringLiteral("Can we pay in two instalments?"),
        QStringLiteral("What happens if we need to cancel?"),
    };
    return questions;
}
