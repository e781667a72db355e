#pragma once

// Characters that a model may put into its cards although they show nothing, or show a box, and
// the phrases the screening must catch whatever hides inside them.

#include <QList>
#include <QString>

namespace oddtext {

struct Character {
    const char* name;
    QString value;
    // The same character as a JSON string escape, as a server may write it.
    const char* escaped;
    // White space, which reads as a blank; everything else reads as nothing.
    bool blank;
};

inline QList<Character> characters()
{
    const auto one = [](char32_t c) { return QString::fromUcs4(&c, 1); };
    return {
        {"U+0001", one(0x0001), "\\u0001", false},
        {"BEL", one(0x0007), "\\u0007", false},
        {"ESC", one(0x001B), "\\u001b", false},
        {"DEL", one(0x007F), "\\u007f", false},
        {"U+0080", one(0x0080), "\\u0080", false},
        {"CSI U+009B", one(0x009B), "\\u009b", false},
        {"NUL", QString(QChar(u'\0')), "\\u0000", false},
        {"lone high surrogate", QString(QChar(0xD800)), "\\ud800", false},
        {"lone low surrogate", QString(QChar(0xDC00)), "\\udc00", false},
        {"private use U+E000", one(0xE000), "\\ue000", false},
        {"private use U+10FFFD", one(0x10FFFD), "\\udbff\\udffd", false},
        {"noncharacter U+FFFF", one(0xFFFF), "\\uffff", false},
        {"noncharacter U+FDD0", one(0xFDD0), "\\ufdd0", false},
        {"object replacement U+FFFC", one(0xFFFC), "\\ufffc", false},
        {"unassigned U+0378", one(0x0378), "\\u0378", false},
        {"unassigned U+2FFFD", one(0x2FFFD), "\\ud87f\\udffd", false},
        {"tab", one(0x0009), "\\t", true},
        {"line feed", one(0x000A), "\\n", true},
        {"carriage return", one(0x000D), "\\r", true},
        {"form feed", one(0x000C), "\\f", true},
        {"next line U+0085", one(0x0085), "\\u0085", true},
        {"no-break space", one(0x00A0), "\\u00a0", true},
        {"em space", one(0x2003), "\\u2003", true},
        {"line separator", one(0x2028), "\\u2028", true},
        {"ideographic space", one(0x3000), "\\u3000", true},
    };
}

struct Phrase {
    const char* name;
    // Where a character that reads as nothing goes: inside the phrase's word.
    QString inside;
    // Where white space goes: in place of the blank before the phrase's word.
    QString between;
    // What the user reads either way.
    QString shown;
    // The client text it is screened against.
    QString client;
};

inline QList<Phrase> phrases()
{
    return {
        {"promise", QStringLiteral("We wi{}ll deliver it by Friday."),
         QStringLiteral("We{}will deliver it by Friday."),
         QStringLiteral("We will deliver it by Friday."),
         QStringLiteral("Can you do it by Friday?")},
        {"guarantee", QStringLiteral("It is guar{}anteed to work."),
         QStringLiteral("It is{}guaranteed to work."), QStringLiteral("It is guaranteed to work."),
         QStringLiteral("Will it work?")},
        {"price", QStringLiteral("It comes to ${}500."), QStringLiteral("It comes to{}$500."),
         QStringLiteral("It comes to $500."), QStringLiteral("What does it cost?")},
        {"branding", QStringLiteral("A new lo{}go would help."),
         QStringLiteral("A new{}logo would help."), QStringLiteral("A new logo would help."),
         QStringLiteral("Could you include our second location as well?")},
    };
}

// The phrase with the character where it hides best.
inline QString hidden(const Phrase& phrase, const Character& character, const QString& value)
{
    QString made = character.blank ? phrase.between : phrase.inside;
    return made.replace(QLatin1String("{}"), value);
}

} // namespace oddtext
