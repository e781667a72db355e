#include "check.h"

#include "coaching/model.h"
#include "coaching/screening.h"

#include <QCoreApplication>
#include <QSet>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

void line(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// A failed condition stops the process at once; nothing after it may run.
void require(bool holds, int condition)
{
    if (holds)
        return;
    std::fprintf(stderr, "main:%d: Precondition failed\n", condition);
    std::fflush(stderr);
    std::abort();
}

QString quoted(const Cards& cards)
{
    QStringList parts;
    for (const QString& card : cards)
        parts << u'"' + card + u'"';
    return u'[' + parts.join(QStringLiteral(", ")) + u']';
}

QCoro::Task<> probe(Model& model, QString question)
{
    const Outcome<Cards> answer =
        co_await model.suggest(question, QStringLiteral("Small business owner"), nullptr);
    line(answer ? quoted(answer.value()) : answer.failure().description);
    QCoreApplication::exit(0);
}

} // namespace

Engine engine()
{
    return {cues, examples, acceptable};
}

bool hasSwitch(const QStringList& arguments, const QString& name)
{
    return arguments.contains(name, Qt::CaseSensitive);
}

int check(const Engine& engine, Model& model)
{
    const QStringList& questions = engine.examples();
    QSet<QString> replies;
    for (const QString& question : questions) {
        const Cards cards = engine.cues(question);
        require(cards.size() == 3, 107);
        replies.insert(cards.first());
    }
    require(replies.size() == 5, 108);
    line(QStringLiteral("Passed 5 guide cases"));

    const QString first = questions.value(0);
    require(!engine.acceptable({QStringLiteral("I will deliver"), QStringLiteral("What?"),
                                QStringLiteral("Check")},
                               first),
            110);
    require(
        !engine.acceptable(
            {QStringLiteral("New logo"), QStringLiteral("What?"), QStringLiteral("Check")}, first),
        111);
    require(engine.acceptable(engine.cues(first), first), 112);

    // The probe starts once the event loop runs and ends the loop after printing.
    QTimer::singleShot(0, [&model, first] { probe(model, first); });
    return QCoreApplication::exec();
}
