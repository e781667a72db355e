#pragma once

#include "base/outcome.h"

#include <QString>
#include <QVector>
#include <memory>
#include <span>
#include <stop_token>

namespace whisper {
struct Inspection;
} // namespace whisper

// What one utterance gave. The text is empty when the no-speech rule below dropped every window
// (dropped) or when the caller stopped the decoding (cancelled).
struct WhisperResult {
    QString text;
    // The no-speech token's probability at the first decoding step, 0 to 1 (over several
    // windows, the lowest).
    double noSpeechProbability = 0;
    // The mean natural-log probability of the tokens chosen, end-of-text included, over every
    // window.
    double meanLogProbability = 0;
    // Tokens decoded, end-of-text not counted.
    int tokens = 0;
    bool dropped = false;
    bool cancelled = false;
};

// A Whisper model in the transformers layout (config.json, generation_config.json,
// preprocessor_config.json, model.safetensors, vocab.json and added_tokens.json are read),
// loaded once and shared: every call keeps its decoding state to itself, so any number of
// threads may transcribe with one model at the same time.
class WhisperModel {
public:
    struct Private;

    // Reads and checks every file of the folder; a clear failure for a missing, damaged or
    // mismatched one.
    static Outcome<std::shared_ptr<const WhisperModel>> load(const QString& folder);
    ~WhisperModel();
    WhisperModel(const WhisperModel&) = delete;
    WhisperModel& operator=(const WhisperModel&) = delete;

    // The model's name: the hub's name for a snapshot in its cache layout (for example
    // "openai/whisper-tiny" for …/models--openai--whisper-tiny/snapshots/<revision>), else the
    // folder's own name.
    QString name() const;
    QString folder() const;

    // English transcription without timestamps, greedy, blocking on the calling thread.
    // Audio is 16 kHz mono, as floats from -1 to 1 or 16-bit samples; longer than 30 s is
    // decoded in consecutive 30 s windows. A stop
    // request is heard between decoder steps and ends the call with `cancelled`.
    WhisperResult transcribe(std::span<const float> samples, std::stop_token stop = {}) const;
    WhisperResult transcribe(const QVector<qint16>& samples, std::stop_token stop = {}) const;

    // The no-speech rule, per 30 s window: dropped when the first step's no-speech probability
    // is above `noSpeechThreshold`, or above `doubtfulNoSpeechThreshold` with a mean
    // log-probability below `logProbabilityThreshold`; also when the text has no letter or
    // digit, or repeats itself (compresses more than 2.4 times).
    static constexpr double noSpeechThreshold = 0.8;
    static constexpr double doubtfulNoSpeechThreshold = 0.4;
    static constexpr double logProbabilityThreshold = -1.0;

    // Threads the matrix work uses, for the whole process: 2 by default, never more than the
    // cores this process may run on. Returns the count now in force.
    static int setThreads(int wanted);
    static int threads();
    // The matrix kernels OpenBLAS runs, by its own name ("Haswell" for AVX2, "SkylakeX" or
    // "Cooperlake" for AVX-512): OPENBLAS_CORETYPE chooses them when set, else OpenBLAS does
    // by the processor.
    static QString kernels();

private:
    friend struct whisper::Inspection;
    explicit WhisperModel(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};
