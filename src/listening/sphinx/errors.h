#pragma once

#include "listening/speech.h"

// Error codes of the PocketSphinx backend.
enum SphinxError : int {
    noSpeech = noSpeechCode, // an utterance without words, or no utterance before the audio ended
    modelFailed = 1201,
    startFailed = 1202,
    processFailed = 1203,
    endFailed = 1204,
};
