#pragma once

#include "coaching/localmodel.h"
#include "listening/finals.h"
#include "listening/pipewire/pipewire.h"
#include "listening/sphinx/sphinx.h"
#include "session/coach.h"

#include <QString>

// The program's parts on the real backends, put together in one place for the application, the
// benchmarks and the end-to-end tests: the local model, PocketSphinx, PipeWire capture (on the
// server `remote` names, the default one when empty) and the Coach over them. Final texts are
// heard again by the Whisper model that `finals` is told to use, none until then.
struct Program {
    explicit Program(LocalModel::Settings settings, QString remote = {});

    LocalModel model;
    Sphinx sphinx;
    Finals finals;
    FinalsSpeech speech{sphinx, finals};
    PipeWire pipewire;
    // Last, so that the Coach and its listener go before the parts they use.
    Coach coach;
};
