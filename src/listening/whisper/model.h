#pragma once

#include "features.h"
#include "tokenizer.h"
#include "whisper.h"

#include <QString>
#include <vector>

// The model's parts as loaded, shared read-only by every call.
namespace whisper {

// The sizes config.json gives.
struct Config {
    int width = 0; // d_model
    int encoderLayers = 0;
    int decoderLayers = 0;
    int encoderHeads = 0;
    int decoderHeads = 0;
    int encoderHidden = 0; // encoder_ffn_dim
    int decoderHidden = 0;
    int melBins = 0;
    int vocabulary = 0;
    int sourcePositions = 0; // encoder outputs for one window
    int targetPositions = 0; // the decoder's longest sequence
};

// The tokens that steer decoding, from generation_config.json and the vocabulary.
struct SpecialTokens {
    int startOfTranscript = -1;
    int english = -1;    // -1 for an English-only model
    int transcribe = -1; // -1 for an English-only model
    int noTimestamps = -1;
    int endOfText = -1;
    int noSpeech = -1;
    std::vector<int> suppressed;
    std::vector<int> suppressedAtBegin;
};

// y = x W^T + b, with W of `out` rows of `in` values; no bias where the model has none.
struct Linear {
    std::vector<float> weight;
    std::vector<float> bias;
    int in = 0;
    int out = 0;
};

struct Norm {
    std::vector<float> gain;
    std::vector<float> bias;
};

struct Attention {
    Linear query, key, value, output;
};

struct EncoderLayer {
    Norm attentionNorm;
    Attention attention;
    Norm feedForwardNorm;
    Linear up, down;
};

struct DecoderLayer {
    Norm selfNorm;
    Attention self;
    Norm crossNorm;
    Attention cross;
    Norm feedForwardNorm;
    Linear up, down;
};

} // namespace whisper

namespace whisper {
// Sets the default thread count once, unless the program has set one.
void ensureThreads();
} // namespace whisper

struct WhisperModel::Private {
    Private(QString folder, QString name, whisper::Config config, whisper::SpecialTokens tokens,
            whisper::Features features, whisper::Tokenizer tokenizer)
        : folder(std::move(folder)), name(std::move(name)), config(config),
          tokens(std::move(tokens)), features(std::move(features)), tokenizer(std::move(tokenizer))
    {
    }

    QString folder;
    QString name;
    whisper::Config config;
    whisper::SpecialTokens tokens;
    whisper::Features features;
    whisper::Tokenizer tokenizer;

    // Convolutions as matrices: out channels x (in channels * 3), kernel taps innermost.
    whisper::Linear convolution1, convolution2;
    std::vector<float> encoderPositions; // sourcePositions x width
    std::vector<whisper::EncoderLayer> encoderLayers;
    whisper::Norm encoderNorm;

    std::vector<float> embedding;        // vocabulary x width, also the output projection
    std::vector<float> decoderPositions; // targetPositions x width
    std::vector<whisper::DecoderLayer> decoderLayers;
    whisper::Norm decoderNorm;
    std::vector<float> projection; // empty when tied to the embedding

    const float* output() const
    {
        return projection.empty() ? embedding.data() : projection.data();
    }
};
