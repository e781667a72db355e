#pragma once

#include "listening/sphinx/modelfiles.h"

#include <QString>
#include <memory>
#include <pocketsphinx.h>

namespace sphinx {

// A model as loaded by PocketSphinx, or why it did not load.
struct LoadedModel {
    struct FreeConfig {
        void operator()(cmd_ln_t* config) const { cmd_ln_free_r(config); }
    };
    struct FreeDecoder {
        void operator()(ps_decoder_t* decoder) const { ps_free(decoder); }
    };
    // Declared before the decoder, which holds on to it, so that it goes last.
    std::unique_ptr<cmd_ln_t, FreeConfig> config;
    std::unique_ptr<ps_decoder_t, FreeDecoder> decoder;
    QString error;
    // Why the client-call language model is not in use although the model names one.
    QString notice;

    bool holdsMemory() const { return config || decoder; }
};

// Checks the model's files and loads them with this program's decoder settings. Loads one model
// at a time, process-wide.
LoadedModel loadModel(const SphinxModel& model);

} // namespace sphinx
