#pragma once

// What the end-to-end tests share: the program's model settings, the deadlines that bound a
// hang, and speech files to play.

#include "coaching/localmodel.h"
#include "session/program.h"
#include "support/modelserver.h"
#include "support/simulated.h"

#include <QString>
#include <QTemporaryDir>

// Deadlines that only bound a hang: on a busy machine (two cores, the sanitized build) listing,
// loading the speech model and decoding in real time all take many times longer than alone.
constexpr int listDeadline = 60000;
constexpr int liveDeadline = 120000;
constexpr int hearDeadline = 120000;

// Model server settings whose port is closed, so the practice guide answers.
inline LocalModel::Settings closedModel()
{
    LocalModel::Settings settings;
    settings.url = QStringLiteral("http://127.0.0.1:%1/v1").arg(ModelServer::unused());
    return settings;
}

// A WAV file `name` in `directory` that says `text` over and over after `lead` seconds of quiet
// (so that listening has begun before the client speaks); empty, with a warning, when it could
// not be made.
inline QString speechFile(const QTemporaryDir& directory, const QString& text, const QString& name,
                          double lead)
{
    const QString file = directory.filePath(name);
    if (const QString error = simulated::repeatedSpeech(text, file, lead); !error.isEmpty()) {
        qWarning("%s", qPrintable(error));
        return {};
    }
    return file;
}
