#pragma once

#include "coaching/localmodel.h"
#include "listening/hub/choice.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// What the command line and the environment ask of one run, read by one parser.
struct Options {
    enum class Mode {
        desktop,  // the window
        smoke,    // the window, one practice question, a report line after 6 s
        check,    // the self-check, no window
        help,     // the usage on standard output
        version,  // the version on standard output
        download, // fetches a speech model into the cache, no window
    };

    Mode mode = Mode::desktop;
    LocalModel::Settings model;
    // The speech model from --speech-model or MURMURLINE_SPEECH_MODEL; the default otherwise.
    hub::SpeechModelChoice speech;
    // The model --download-speech-model names; empty when it names none, for the chosen one.
    QString download;
    // One line naming what was not understood, to show on standard error; empty when all was.
    QString warning;
};

// Reads the arguments (the program's name first) and the environment. "--test" and "--smoke"
// count only as exactly those words, wherever they stand, and "--test" wins over "--smoke";
// "--help" and "--version" win over both. "--model-url URL" and "--model NAME" (or with "=")
// win over MURMURLINE_MODEL_URL and MURMURLINE_MODEL; an empty variable counts as unset, and an
// option without its value leaves the value empty. Anything else is named in the warning and
// otherwise ignored. "--speech-model NAME|FOLDER" wins over MURMURLINE_SPEECH_MODEL alike.
// "--download-speech-model NAME" is the download mode, after "--help" and "--version" and before
// the others; without a value (at the end, or before another option) it fetches the chosen
// speech model.
Options options(const QStringList& arguments, const QProcessEnvironment& environment);

// The --help text: the usage line, the options and the environment variables. Names the
// program as QCoreApplication's first argument does, so one should exist.
QString usage();

// "Murmurline" and the version, the --version line.
QString version();
