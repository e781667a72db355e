/*
 * Recognises names of two or three letters, a hyphen and two letters, in either case. canonical()
 * turns "EN-gb" into "en-GB" and returns a name of another shape unchanged.
 */
#include "listening/sphinx/locale.h"

#include <QRegularExpression>

namespace sphinx {

namespace {

const QRegularExpression& localeShape()
{
    static const QRegularExpression shape(QStringLiteral("^([A-Za-z]{2,3})-([A-Za-z]{2})$"));
    return shape;
}

} // namespace

bool isLocaleName(const QString& name)
{
    return localeShape().match(name).hasMatch();
}

QString canonical(const QString& name)
{
    const QRegularExpressionMatch match = localeShape().match(name);
    if (!match.hasMatch())
        return name;
    return match.captured(1).toLower() + '-' + match.captured(2).toUpper();
}

} // namespace sphinx
