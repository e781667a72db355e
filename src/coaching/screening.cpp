#include "coaching/screening.h"

#include "base/text.h"

#include <array>

namespace {

constexpr qsizetype limit = 300;

constexpr std::array<const char16_t*, 9> forbidden{
    u"i'll",           u"we'll",         u"i will",     u"we will", u"guarantee",
    u"we can deliver", u"i can deliver", u"we promise", u"$"};

constexpr std::array<const char16_t*, 4> scope{u"logo", u"rebrand", u"new colour palette",
                                               u"new brand identity"};

} // namespace

bool acceptable(const QStringList& candidate, const QString& client)
{
    if (candidate.size() != 3)
        return false;
    for (const QString& entry : candidate) {
        if (entry.isEmpty() || text::count(entry) >= limit)
            return false;
        // A few characters carrying thousands of combining marks would stall the card's layout.
        if (entry.size() >= limit * text::unitsPerCharacter)
            return false;
    }

    // Joining first means a phrase split across two entries ("we" | "will") is still caught.
    QString normalised = text::lower(candidate.join(u' '));
    normalised.replace(u'\u2019', u'\'');

    for (const char16_t* phrase : forbidden) {
        if (normalised.contains(QString::fromUtf16(phrase)))
            return false;
    }
    const QString lowered = text::lower(client);
    for (const char16_t* word : scope) {
        const QString needle = QString::fromUtf16(word);
        if (normalised.contains(needle) && !lowered.contains(needle))
            return false;
    }
    return true;
}
