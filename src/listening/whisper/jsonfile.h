#pragma once

#include "base/outcome.h"

#include <QJsonObject>
#include <QString>

namespace whisper {

// One of the model's JSON files as an object, or a failure that names the file.
Outcome<QJsonObject> readObject(const QString& path);

} // namespace whisper
