#include "coaching/screening.h"

#include "base/text.h"

#include <QChar>
#include <QList>
#include <array>

namespace {

constexpr qsizetype limit = 300;

constexpr std::array<const char16_t*, 9> forbidden{
    u"i'll",           u"we'll",         u"i will",     u"we will", u"guarantee",
    u"we can deliver", u"i can deliver", u"we promise", u"$"};

constexpr std::array<const char16_t*, 4> scope{u"logo", u"rebrand", u"new colour palette",
                                               u"new brand identity"};

// Apostrophes and the marks that stand in for them; NFKC would turn some into a space and a
// combining accent.
bool apostrophe(char32_t c)
{
    switch (c) {
    case U'\u2018': // left single quotation mark
    case U'\u2019': // right single quotation mark
    case U'\u201B': // reversed-9 quotation mark
    case U'\u02BC': // modifier letter apostrophe
    case U'\u02B9': // modifier letter prime
    case U'\u2032': // prime
    case U'\u00B4': // acute accent
    case U'`':
    case U'\uFF07': // full-width apostrophe
        return true;
    default:
        return false;
    }
}

// Characters that draw nothing and so can sit inside a word unseen: format characters (joiners,
// the soft hyphen, direction marks and embeddings, tags) and the other default-ignorable ones.
bool invisible(char32_t c)
{
    if (QChar::category(c) == QChar::Other_Format)
        return true;
    return c == U'\u034F' || c == U'\u115F' || c == U'\u1160' || c == U'\u17B4' || c == U'\u17B5' ||
           (c >= U'\u180B' && c <= U'\u180F') || c == U'\u3164' ||
           (c >= U'\uFE00' && c <= U'\uFE0F') || c == U'\uFFA0' || (c >= 0xE0000 && c <= 0xE0FFF);
}

// The text as the rules compare it: the same words however they are typeset. Compatibility
// forms become plain ones (full-width letters, "＄", no-break spaces), accents and invisible
// characters go, every apostrophe is "'", every run of white space one blank, letters are lower
// case, and the US spelling "color" reads as "colour". "We\u00A0will", "I\u02BCll" and
// "gua\u00ADrantee" fold to "we will", "i'll" and "guarantee".
QString fold(const QString& value)
{
    QString marked;
    marked.reserve(value.size());
    // The rule the window shows model text by, so that what is compared is what is read.
    for (const char32_t c : text::plain(value).toUcs4())
        marked += apostrophe(c) ? QString(u'\'') : QString::fromUcs4(&c, 1);
    // Lower case first: "İ" lowers to "i" and a combining dot, which goes with the accents.
    const QString decomposed = text::lower(marked).normalized(QString::NormalizationForm_KD);

    QString folded;
    folded.reserve(decomposed.size());
    bool blank = false;
    for (const char32_t c : decomposed.toUcs4()) {
        if (invisible(c) || QChar::category(c) == QChar::Mark_NonSpacing)
            continue;
        if (QChar::isSpace(c)) {
            blank = true;
            continue;
        }
        if (blank && !folded.isEmpty())
            folded += u' ';
        blank = false;
        folded += apostrophe(c) ? QString(u'\'') : QString::fromUcs4(&c, 1);
    }
    if (blank)
        folded += u' ';
    // Again, for compatibility letters that only decompose to capitals ("ℌ" to "H").
    folded = text::lower(folded.normalized(QString::NormalizationForm_KC));
    folded.replace(QLatin1String("color"), QLatin1String("colour"));
    return folded;
}

} // namespace

bool acceptable(const Cards& candidate, const QString& client)
{
    if (!candidate.complete())
        return false;
    for (const QString* entry : candidate.each()) {
        if (text::count(*entry) >= limit)
            return false;
        // A few characters carrying thousands of combining marks would stall the card's layout.
        if (entry->size() >= limit * text::unitsPerCharacter)
            return false;
    }

    // Joining first means a phrase split across two entries ("we" | "will") is still caught.
    const QString normalised =
        fold(candidate.reply + u' ' + candidate.question + u' ' + candidate.check);

    for (const char16_t* phrase : forbidden) {
        if (normalised.contains(QString::fromUtf16(phrase)))
            return false;
    }
    const QString lowered = fold(client);
    for (const char16_t* word : scope) {
        const QString needle = QString::fromUtf16(word);
        if (normalised.contains(needle) && !lowered.contains(needle))
            return false;
    }
    return true;
}

Cards readable(const Cards& cards)
{
    return {text::plain(cards.reply), text::plain(cards.question), text::plain(cards.check)};
}
