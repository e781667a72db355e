#pragma once

#include <QMetaType>
#include <QString>
#include <array>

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
