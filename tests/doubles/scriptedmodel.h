#pragma once

#include "coaching/model.h"

#include <QList>
#include <coroutine>
#include <memory>

// A Model that answers from a script: available or not (switchable, with availableChanged), and
// for each call cards, a failure, or an answer held back until the test releases it. Every call
// is recorded with its text, brief and cancellation.
class ScriptedModel : public Model {
    Q_OBJECT
public:
    // One scripted answer. A held answer waits for release(); when it also aborts, a cancellation
    // request ends it at once with a failure, as the real model's aborted request does.
    struct Reply {
        Outcome<Cards> outcome = Failure{QStringLiteral("No answer scripted"), 1};
        bool held = false;
        bool aborts = false;
    };

    struct Call {
        QString text;
        QString brief;
        std::shared_ptr<Cancellation> cancellation;
        bool answered = false;
        // Whether cancellation had been requested when the answer went back.
        bool cancelledAtAnswer = false;
    };

    explicit ScriptedModel(bool available = true, QObject* parent = nullptr);
    // Ends every held call with a failure, so no coroutine stays suspended forever.
    ~ScriptedModel() override;

    bool available() const override;
    QString name() const override { return m_name; }
    // Names the model, telling of it as a real model tells of a new listing.
    void setName(const QString& value);
    QCoro::Task<Outcome<Cards>> suggest(QString text, QString brief,
                                        std::shared_ptr<Cancellation> cancellation) override;

    void setAvailable(bool value);
    // Queues the answer for the next call; calls beyond the script get the fallback reply.
    void script(Reply reply);
    void answer(const Cards& cards, bool held = false);
    void fail(const QString& description, bool held = false);
    void setFallback(Reply reply) { m_fallback = std::move(reply); }

    // Lets the oldest held call answer; false when none is held.
    bool release();
    int held() const { return int(m_gates.size()); }

    const QList<Call>& calls() const { return m_calls; }
    int reads() const { return m_reads; }

signals:
    void called();
    void answered();

private:
    struct Gate;
    struct Opening;

    bool m_available;
    QString m_name;
    mutable int m_reads = 0;
    QList<Reply> m_script;
    Reply m_fallback;
    QList<Call> m_calls;
    QList<std::shared_ptr<Gate>> m_gates;
};
