#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <array>

// Which of the three cards: each has its own tag, look and place on screen.
namespace card {
Q_NAMESPACE

enum class Kind {
    Say,     // a reply the user could say
    AskNext, // a question to ask the client
    Check,   // a private reminder
};
Q_ENUM_NS(Kind)

// The kinds in the order they are shown.
inline constexpr std::array<Kind, 3> kinds{Kind::Say, Kind::AskNext, Kind::Check};

} // namespace card

// The three cards the user reads, by what each is for. A default-made value is no cards at all:
// the guide and the model's answer always fill all three.
struct Cards {
    Q_GADGET
    Q_PROPERTY(QString reply MEMBER reply)
    Q_PROPERTY(QString question MEMBER question)
    Q_PROPERTY(QString check MEMBER check)
    Q_PROPERTY(bool empty READ empty)

public:
    QString reply;    // SAY: a reply the user could say
    QString question; // ASK NEXT: a question to ask the client
    QString check;    // CHECK: a private reminder

    // The three in the order they are shown.
    std::array<const QString*, 3> each() const { return {&reply, &question, &check}; }
    // The text of one kind of card.
    Q_INVOKABLE QString text(card::Kind kind) const
    {
        switch (kind) {
        case card::Kind::Say:
            return reply;
        case card::Kind::AskNext:
            return question;
        case card::Kind::Check:
            return check;
        }
        return {};
    }
    // How many of the three have text.
    int count() const
    {
        return int(!reply.isEmpty()) + int(!question.isEmpty()) + int(!check.isEmpty());
    }
    // No cards at all.
    bool empty() const { return count() == 0; }
    // All three have text.
    bool complete() const { return count() == 3; }

    friend bool operator==(const Cards&, const Cards&) = default;
};
