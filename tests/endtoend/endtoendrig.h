#pragma once

// What the end-to-end tests share: the program's model settings, the deadlines that bound a
// hang, and speech files to play.

#include "coaching/localmodel.h"
#include "session/program.h"
#include "support/modelserver.h"
#include "support/simulated.h"

#include <QString>
#include <QTemporaryDir>
#include <QTest>

// Deadlines that only bound a hang: on a busy machine (two cores, the sanitized build) listing,
// loading the speech model and decoding in real time all take many times longer than alone.
constexpr int listDeadline = 60000;
constexpr int liveDeadline = 120000;
constexpr int hearDeadline = 120000;

// The program for one test function. As the function ends, however it ends, this ends the
// session and waits for the Coach's coaching tasks, so that none is left suspended when the
// function is the last of its part and the process ends next.
struct TestProgram : Program {
    using Program::Program;
    TestProgram(const TestProgram&) = delete;
    TestProgram& operator=(const TestProgram&) = delete;
    ~TestProgram()
    {
        // The function's own observers of the Coach go first: they may hold its locals, which
        // are gone by now.
        QObject::disconnect(&coach, nullptr, nullptr, nullptr);
        coach.stop();
        if (!QTest::qWaitFor([this] { return coach.tasks() == 0; }, hearDeadline))
            qWarning("a coaching task did not end after the session stopped");
    }
};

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
