#include "desk/practice.h"

#include "coaching/guide.h"

QStringList Practice::examples()
{
    return ::examples();
}

QStringList Practice::chips()
{
    // Each label names its example: the second location, the Friday deadline, the $2,000 limit.
    static const QStringList labels{QStringLiteral("Second location"),
                                    QStringLiteral("Friday deadline"),
                                    QStringLiteral("Budget limit")};
    Q_ASSERT(labels.size() <= ::examples().size());
    return labels;
}

QString Practice::source()
{
    return QString::fromLatin1(sourceLabel);
}
