/*
 * Reads a file into memory, parses it as JSON and returns the top-level object, or a Failure whose
 * message holds the path.
 */
#include "jsonfile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

namespace whisper {

Outcome<QJsonObject> readObject(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failure{
            QStringLiteral("The model file %1 cannot be read: %2.").arg(path, file.errorString())};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Valid JSON such as [1, 2] gives no parse error, so the object check must stand beside it.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return Failure{QStringLiteral("The model file %1 is not a JSON object (%2).")
                           .arg(path, error.error != QJsonParseError::NoError
                                          ? error.errorString()
                                          : QStringLiteral("another JSON value"))};
    return document.object();
}

} // namespace whisper
