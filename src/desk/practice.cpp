/*
 * Starts practice and typed questions on a Coach, each after a reset. The static overloads taking
 * a reference do the work; those taking a pointer, callable from QML, forward to them and ignore
 * null.
 */
#include "desk/practice.h"

#include "coaching/guide.h"
#include "session/coach.h"

QStringList Practice::examples()
{
    // The leading :: picks the guide's free function; without it this method would call itself
    // endlessly.
    return ::examples();
}

QStringList Practice::chips()
{
    // Each label names its example: the second location, the Friday deadline, the $2,000 limit.
    static const QStringList labels{QStringLiteral("Second location"),
                                    QStringLiteral("Friday deadline"),
                                    QStringLiteral("Budget limit")};
    // A label beyond the last example would make a chip whose index run() ignores.
    Q_ASSERT(labels.size() <= ::examples().size());
    return labels;
}

QString Practice::source()
{
    return QStringLiteral("Practice");
}

QString Practice::typedSource()
{
    return QStringLiteral("Typed question");
}

void Practice::run(Coach& coach, qint64 index)
{
    const QStringList& questions = ::examples();
    // Checked before reset(), so a bad index leaves the current session as it is.
    if (index < 0 || index >= questions.size())
        return;
    coach.reset();
    coach.setSample(index);
    coach.setSource(source());
    coach.coach(questions.at(index), 0);
}

void Practice::ask(Coach& coach, const QString& question)
{
    coach.reset();
    coach.setSource(typedSource());
    coach.coach(question, 0);
}

void Practice::next(Coach& coach)
{
    const qint64 count = ::examples().size();
    // A sample out of range, which only a caller of setSample() can leave, starts again at 0.
    const qint64 sample = coach.sample() >= 0 && coach.sample() < count ? coach.sample() : -1;
    // With five examples, sample 4 gives (4 + 1) % 5 = 0, and -1 gives 0 too.
    run(coach, (sample + 1) % count);
}

void Practice::run(Coach* coach, qint64 index) const
{
    if (coach)
        run(*coach, index);
}

void Practice::ask(Coach* coach, const QString& question) const
{
    if (coach)
        ask(*coach, question);
}

void Practice::next(Coach* coach) const
{
    if (coach)
        next(*coach);
}
