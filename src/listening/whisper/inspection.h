#pragma once

#include "whisper.h"

#include <cstddef>
#include <span>
#include <vector>

// A look inside one window's decoding, for the tests and the benchmark.
namespace whisper {

struct Trace {
    std::vector<float> features;    // melBins x frames
    std::vector<float> firstLogits; // the first text token's logits, before any suppression
    double noSpeechProbability = 0;
    std::vector<int> tokens; // as chosen, end-of-text left out
    double meanLogProbability = 0;
};

// How many tokens at the end of `tokens` repeat a loop that greedy decoding fell into (all but
// the first time round), or 0.
std::size_t repetition(std::span<const int> tokens);

struct Inspection {
    // The first 30 s window of `samples`, decoded.
    static Trace trace(const WhisperModel& model, std::span<const float> samples);
    // The features and the encoder alone, for timing them.
    static void encode(const WhisperModel& model, std::span<const float> samples);
    static int melBins(const WhisperModel& model);
    static int frames(const WhisperModel& model);
};

} // namespace whisper
