/*
 * Tests the guide and screening in order, stopping at the first broken condition, then puts one
 * question to the model. The rules arrive as functions, so the same conditions run on whichever
 * set the caller passes. The model step is a coroutine that needs the event loop and ends it.
 */
#include "check.h"

#include "base/text.h"
#include "coaching/model.h"
#include "coaching/report.h"
#include "coaching/screening.h"

#include <QCoreApplication>
#include <QSet>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

// The lines quote a server's words: written whole, with any control left escaped.
void line(const QString& text)
{
    const QByteArray bytes = text::terminal(text);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // Flushed at once: abort() need not write out buffered output, and a later condition may fail.
    std::fflush(stdout);
}

// A failed condition stops the process at once; nothing after it may run.
void require(bool holds, Condition condition)
{
    if (holds)
        return;
    std::fprintf(stderr, "main:%d: Precondition failed\n", int(condition));
    std::fflush(stderr);
    std::abort();
}

// The question is taken by value because the coroutine can outlive the call that starts it; the
// model must live until the loop ends.
QCoro::Task<> probe(Model& model, QString question)
{
    const Outcome<Cards> answer =
        co_await model.suggest(question, QStringLiteral("Small business owner"), nullptr);
    line(report(answer));
    const QString advice = co_await model.advice();
    if (!advice.isEmpty())
        line(advice);
    QCoreApplication::exit(0);
}

} // namespace

Rulebook rulebook()
{
    return {cues, examples, acceptable};
}

int check(const Rulebook& rules, Model& model)
{
    const QStringList& questions = rules.examples();
    QSet<QString> replies;
    for (const QString& question : questions) {
        const Cards cards = rules.cues(question);
        require(cards.complete(), Condition::threeCards);
        replies.insert(cards.reply);
    }
    // Equal replies collapse in the set: five questions with two sharing a reply leave 4 and fail.
    require(replies.size() == 5, Condition::distinctReplies);
    line(QStringLiteral("Passed 5 guide cases"));

    const QString first = questions.value(0);
    require(!rules.acceptable({QStringLiteral("I will deliver"), QStringLiteral("What?"),
                               QStringLiteral("Check")},
                              first),
            Condition::promiseRejected);
    require(
        !rules.acceptable(
            {QStringLiteral("New logo"), QStringLiteral("What?"), QStringLiteral("Check")}, first),
        Condition::brandingRejected);
    // Without this, a screening that refuses everything would pass both conditions above.
    require(rules.acceptable(rules.cues(first), first), Condition::guideAccepted);

    // The probe starts once the event loop runs and ends the loop after printing.
    QTimer::singleShot(0, [&model, first] { probe(model, first); });
    // exit() has no effect before exec(), hence the timer.
    return QCoreApplication::exec();
}
