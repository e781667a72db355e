#pragma once

// What the end-to-end tests share: the program's parts put together as the host does, the
// deadlines that bound a hang, and speech files to play.

#include "coaching/localmodel.h"
#include "listening/listener.h"
#include "listening/pipewire/pipewire.h"
#include "listening/sphinx/sphinx.h"
#include "session/coach.h"
#include "support/modelserver.h"
#include "support/simulated.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

// Deadlines that only bound a hang: on a busy machine (two cores, the sanitized build) listing,
// loading the speech model and decoding in real time all take many times longer than alone.
constexpr int listDeadline = 60000;
constexpr int liveDeadline = 120000;
constexpr int hearDeadline = 120000;

// The program's own parts, as the host puts them together, on one PipeWire server; the model
// server's port is closed, so the practice guide answers.
struct Program {
    explicit Program(const QString& socket)
        : pipewire(socket), model([] {
              LocalModel::Settings settings;
              settings.url = QStringLiteral("http://127.0.0.1:%1/v1").arg(ModelServer::unused());
              return settings;
          }()),
          coach(model, pipewire, [this] { return std::make_shared<Listener>(sphinx, pipewire); })
    {
    }

    PipeWire pipewire;
    Sphinx sphinx;
    LocalModel model;
    Coach coach;
};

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
