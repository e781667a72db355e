#include "whisper.h"

#include "inspection.h"
#include "kernels.h"
#include "model.h"

#include <algorithm>
#include <atomic>
#include <cblas.h>
#include <cmath>
#include <limits>
#include <mutex>
#include <sched.h>

using namespace whisper;

namespace {

constexpr int sampleRate = 16000;
constexpr double repetitionRatio = 2.4;

std::atomic<int> chosenThreads{0};
std::once_flag defaultThreads;

int allowedCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

// y = x W^T + b for `rows` rows of x; the bias is laid down first and the product added to it.
void apply(const Linear& linear, const float* x, float* y, int rows)
{
    float beta = 0.0f;
    if (!linear.bias.empty()) {
        for (int r = 0; r < rows; ++r)
            std::copy(linear.bias.begin(), linear.bias.end(),
                      y + std::size_t(r) * std::size_t(linear.out));
        beta = 1.0f;
    }
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, linear.out, linear.in, 1.0f, x,
                linear.in, linear.weight.data(), linear.in, beta, y, linear.out);
}

// y = W x + b for one vector.
void applyOne(const Linear& linear, const float* x, float* y)
{
    if (linear.bias.empty())
        cblas_sgemv(CblasRowMajor, CblasNoTrans, linear.out, linear.in, 1.0f, linear.weight.data(),
                    linear.in, x, 1, 0.0f, y, 1);
    else {
        std::copy(linear.bias.begin(), linear.bias.end(), y);
        cblas_sgemv(CblasRowMajor, CblasNoTrans, linear.out, linear.in, 1.0f, linear.weight.data(),
                    linear.in, x, 1, 1.0f, y, 1);
    }
}

void normalize(const Norm& norm, const float* in, float* out, int rows, int width)
{
    kernels::layerNorm(in, out, std::size_t(rows), std::size_t(width), norm.gain.data(),
                       norm.bias.data());
}

// One window's decoding state: the encoder's buffers, then the decoder's caches. Allocated
// once per call; the decoder's steps allocate nothing.
struct State {
    explicit State(const WhisperModel::Private& m)
    {
        const Config& c = m.config;
        const std::size_t w = std::size_t(c.width);
        const std::size_t source = std::size_t(c.sourcePositions);
        const std::size_t target = std::size_t(c.targetPositions);
        encoded.resize(source * w);
        selfKeys.assign(std::size_t(c.decoderLayers), std::vector<float>(target * w));
        selfValues.assign(std::size_t(c.decoderLayers), std::vector<float>(target * w));
        hidden.resize(w);
        normed.resize(w);
        query.resize(w);
        context.resize(w);
        projected.resize(w);
        feedForward.resize(std::size_t(c.decoderHidden));
        scores.resize(std::max(source, target));
        logits.resize(std::size_t(c.vocabulary));
    }

    std::vector<float> encoded;
    std::vector<std::vector<float>> selfKeys, selfValues, crossKeys, crossValues;
    std::vector<float> hidden, normed, query, context, projected, feedForward, scores, logits;
};

// Scaled dot-product attention of `rows` queries over `keys` positions, each head on its own
// columns of the row-major [positions x width] matrices.
void attendAll(const float* queries, const float* keys, const float* values, float* out,
               float* scores, int rows, int positions, int width, int heads)
{
    const int size = width / heads;
    const float scale = 1.0f / std::sqrt(float(size));
    for (int h = 0; h < heads; ++h) {
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows, positions, size, scale,
                    queries + h * size, width, keys + h * size, width, 0.0f, scores, positions);
        kernels::softmax(scores, std::size_t(rows), std::size_t(positions), std::size_t(positions));
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, rows, size, positions, 1.0f, scores,
                    positions, values + h * size, width, 0.0f, out + h * size, width);
    }
}

// The same for one query.
void attendOne(const float* query, const float* keys, const float* values, float* out,
               float* scores, int positions, int width, int heads)
{
    const int size = width / heads;
    const float scale = 1.0f / std::sqrt(float(size));
    for (int h = 0; h < heads; ++h) {
        cblas_sgemv(CblasRowMajor, CblasNoTrans, positions, size, scale, keys + h * size, width,
                    query + h * size, 1, 0.0f, scores, 1);
        kernels::softmax(scores, 1, std::size_t(positions), std::size_t(positions));
        cblas_sgemv(CblasRowMajor, CblasTrans, positions, size, 1.0f, values + h * size, width,
                    scores, 1, 0.0f, out + h * size, 1);
    }
}

// The encoder over one window's features (melBins x frames), into state.encoded; false when
// stopped between layers.
bool encode(const WhisperModel::Private& m, const std::vector<float>& mel, State& state,
            const std::stop_token& stop)
{
    const Config& c = m.config;
    const int w = c.width;
    const int frames = m.features.frames();
    const int positions = c.sourcePositions;
    const std::size_t uw = std::size_t(w);

    // The first convolution (stride 1, padding 1) as one product: each frame's row holds the
    // three taps of every mel bin.
    std::vector<float> columns(std::size_t(frames) * std::size_t(c.melBins) * 3, 0.0f);
    for (int t = 0; t < frames; ++t) {
        float* row = columns.data() + std::size_t(t) * std::size_t(c.melBins) * 3;
        for (int b = 0; b < c.melBins; ++b) {
            const float* bin = mel.data() + std::size_t(b) * std::size_t(frames);
            for (int k = 0; k < 3; ++k) {
                const int at = t + k - 1;
                row[b * 3 + k] = at >= 0 && at < frames ? bin[at] : 0.0f;
            }
        }
    }
    std::vector<float> first(std::size_t(frames) * uw);
    apply(m.convolution1, columns.data(), first.data(), frames);
    kernels::gelu(first.data(), first.size());

    // The second (stride 2, padding 1) the same way, on frames laid out as rows.
    columns.assign(std::size_t(positions) * uw * 3, 0.0f);
    for (int t = 0; t < positions; ++t) {
        float* row = columns.data() + std::size_t(t) * uw * 3;
        for (int k = 0; k < 3; ++k) {
            const int at = 2 * t + k - 1;
            if (at < 0 || at >= frames)
                continue;
            const float* frame = first.data() + std::size_t(at) * uw;
            for (int ch = 0; ch < w; ++ch)
                row[ch * 3 + k] = frame[ch];
        }
    }
    first = {};
    float* hidden = state.encoded.data();
    apply(m.convolution2, columns.data(), hidden, positions);
    columns = {};
    kernels::gelu(hidden, state.encoded.size());
    kernels::add(hidden, m.encoderPositions.data(), state.encoded.size());

    const std::size_t area = std::size_t(positions) * uw;
    std::vector<float> normed(area), queries(area), keys(area), values(area), context(area);
    std::vector<float> scores(std::size_t(positions) * std::size_t(positions));
    std::vector<float> wide(std::size_t(positions) * std::size_t(c.encoderHidden));
    for (const EncoderLayer& layer : m.encoderLayers) {
        if (stop.stop_requested())
            return false;
        normalize(layer.attentionNorm, hidden, normed.data(), positions, w);
        apply(layer.attention.query, normed.data(), queries.data(), positions);
        apply(layer.attention.key, normed.data(), keys.data(), positions);
        apply(layer.attention.value, normed.data(), values.data(), positions);
        attendAll(queries.data(), keys.data(), values.data(), context.data(), scores.data(),
                  positions, positions, w, c.encoderHeads);
        apply(layer.attention.output, context.data(), normed.data(), positions);
        kernels::add(hidden, normed.data(), area);

        normalize(layer.feedForwardNorm, hidden, normed.data(), positions, w);
        apply(layer.up, normed.data(), wide.data(), positions);
        kernels::gelu(wide.data(), wide.size());
        apply(layer.down, wide.data(), normed.data(), positions);
        kernels::add(hidden, normed.data(), area);
    }
    normalize(m.encoderNorm, hidden, hidden, positions, w);
    return !stop.stop_requested();
}

// The cross-attention keys and values depend on the audio alone: once per window, made after
// the encoder's buffers are gone so that both never take memory at once.
void crossAttend(const WhisperModel::Private& m, State& state)
{
    const std::size_t area = std::size_t(m.config.sourcePositions) * std::size_t(m.config.width);
    state.crossKeys.assign(m.decoderLayers.size(), std::vector<float>(area));
    state.crossValues.assign(m.decoderLayers.size(), std::vector<float>(area));
    for (std::size_t l = 0; l < m.decoderLayers.size(); ++l) {
        const Attention& cross = m.decoderLayers[l].cross;
        apply(cross.key, state.encoded.data(), state.crossKeys[l].data(), m.config.sourcePositions);
        apply(cross.value, state.encoded.data(), state.crossValues[l].data(),
              m.config.sourcePositions);
    }
}

// One decoder step: `token` at `position`, its keys and values added to the caches; the
// logits over the vocabulary into state.logits when asked for.
void step(const WhisperModel::Private& m, State& state, int token, int position, bool logits)
{
    const Config& c = m.config;
    const int w = c.width;
    const std::size_t uw = std::size_t(w);
    float* hidden = state.hidden.data();
    const float* embedding = m.embedding.data() + std::size_t(token) * uw;
    const float* place = m.decoderPositions.data() + std::size_t(position) * uw;
    for (std::size_t i = 0; i < uw; ++i)
        hidden[i] = embedding[i] + place[i];

    for (std::size_t l = 0; l < m.decoderLayers.size(); ++l) {
        const DecoderLayer& layer = m.decoderLayers[l];
        float* keys = state.selfKeys[l].data();
        float* values = state.selfValues[l].data();
        normalize(layer.selfNorm, hidden, state.normed.data(), 1, w);
        applyOne(layer.self.query, state.normed.data(), state.query.data());
        applyOne(layer.self.key, state.normed.data(), keys + std::size_t(position) * uw);
        applyOne(layer.self.value, state.normed.data(), values + std::size_t(position) * uw);
        // Causal by construction: the cache holds this position and those before it only.
        attendOne(state.query.data(), keys, values, state.context.data(), state.scores.data(),
                  position + 1, w, c.decoderHeads);
        applyOne(layer.self.output, state.context.data(), state.projected.data());
        kernels::add(hidden, state.projected.data(), uw);

        normalize(layer.crossNorm, hidden, state.normed.data(), 1, w);
        applyOne(layer.cross.query, state.normed.data(), state.query.data());
        attendOne(state.query.data(), state.crossKeys[l].data(), state.crossValues[l].data(),
                  state.context.data(), state.scores.data(), c.sourcePositions, w, c.decoderHeads);
        applyOne(layer.cross.output, state.context.data(), state.projected.data());
        kernels::add(hidden, state.projected.data(), uw);

        normalize(layer.feedForwardNorm, hidden, state.normed.data(), 1, w);
        applyOne(layer.up, state.normed.data(), state.feedForward.data());
        kernels::gelu(state.feedForward.data(), state.feedForward.size());
        applyOne(layer.down, state.feedForward.data(), state.projected.data());
        kernels::add(hidden, state.projected.data(), uw);
    }
    if (!logits)
        return;
    normalize(m.decoderNorm, hidden, state.normed.data(), 1, w);
    cblas_sgemv(CblasRowMajor, CblasNoTrans, c.vocabulary, w, 1.0f, m.output(), w,
                state.normed.data(), 1, 0.0f, state.logits.data(), 1);
}

// log sum exp over the values, for probabilities from logits.
double logSumExp(const std::vector<float>& values)
{
    float highest = -std::numeric_limits<float>::infinity();
    for (float v : values)
        highest = std::max(highest, v);
    double sum = 0;
    for (float v : values)
        sum += double(kernels::exp(v - highest));
    return double(highest) + std::log(sum);
}

} // namespace

std::size_t whisper::repetition(std::span<const int> tokens)
{
    // A block of tokens said three times running, twelve tokens or more in all: greedy decoding
    // has fallen into a loop and would only say it again. Repeats of a word or two ("no, no,
    // no") are shorter and stay.
    constexpr std::size_t times = 3;
    constexpr std::size_t shortest = 12;
    for (std::size_t period = 1; period * times <= tokens.size(); ++period) {
        if (period * times < shortest)
            continue;
        const std::size_t end = tokens.size();
        bool same = true;
        for (std::size_t i = 0; i < period * (times - 1) && same; ++i)
            same = tokens[end - 1 - i] == tokens[end - 1 - i - period];
        if (same)
            return period * (times - 1);
    }
    return 0;
}

namespace {

struct Window {
    std::vector<int> tokens;
    double noSpeech = 0;
    double logProbabilitySum = 0;
    int scored = 0; // tokens whose log-probability is in the sum, end-of-text included
    bool cancelled = false;
};

Window decodeWindow(const WhisperModel::Private& m, std::span<const float> samples,
                    const std::stop_token& stop, Trace* trace = nullptr)
{
    Window window;
    State state(m);
    std::vector<float> features = m.features.compute(samples);
    if (trace)
        trace->features = features;
    if (!encode(m, features, state, stop)) {
        window.cancelled = true;
        return window;
    }
    crossAttend(m, state);

    const SpecialTokens& t = m.tokens;
    std::vector<int> prompt{t.startOfTranscript};
    if (t.english >= 0)
        prompt.push_back(t.english);
    if (t.transcribe >= 0)
        prompt.push_back(t.transcribe);
    prompt.push_back(t.noTimestamps);
    int position = 0;
    for (int token : prompt) {
        const bool last = position + 1 == int(prompt.size());
        step(m, state, token, position, position == 0 || last);
        // What the model expects after the start of the transcript says whether it hears speech.
        if (position == 0)
            window.noSpeech =
                std::exp(double(state.logits[std::size_t(t.noSpeech)]) - logSumExp(state.logits));
        ++position;
    }

    // A few tokens a second of audio and a floor: a repetition loop ends there.
    const double seconds =
        double(std::min(samples.size(), m.features.windowSamples())) / double(sampleRate);
    const int cap = std::min({16 + int(std::ceil(8.0 * seconds)), m.config.targetPositions / 2,
                              m.config.targetPositions - position});
    const float removed = -std::numeric_limits<float>::infinity();
    if (trace) {
        trace->noSpeechProbability = window.noSpeech;
        trace->firstLogits = state.logits;
    }
    for (int n = 0; n < cap; ++n) {
        std::vector<float>& logits = state.logits;
        for (int id : t.suppressed)
            logits[std::size_t(id)] = removed;
        if (n == 0)
            for (int id : t.suppressedAtBegin)
                logits[std::size_t(id)] = removed;
        const auto best = std::max_element(logits.begin(), logits.end());
        const int token = int(best - logits.begin());
        window.logProbabilitySum += double(*best) - logSumExp(logits);
        ++window.scored;
        if (token == t.endOfText)
            break;
        window.tokens.push_back(token);
        if (const std::size_t repeated = repetition(window.tokens)) {
            window.tokens.resize(window.tokens.size() - repeated);
            break;
        }
        if (stop.stop_requested()) {
            window.cancelled = true;
            return window;
        }
        if (n + 1 < cap)
            step(m, state, token, position++, true);
    }
    return window;
}

// Whether a window's text is taken as speech. The model's usual rule (no-speech probability
// above 0.6 and mean log-probability below -1) keeps what it invents on digital silence, pink
// noise and mains hum ("you" at 0.93 and -0.44, ". . ." at 0.92 and -0.03) and on white noise
// at a no-speech probability of 0.5; on the accuracy sets' speech it never went above 0.49 and
// its log-probability never below -1.08 (bench_whisper --sets, whisper-tiny and -base). So a
// high no-speech probability drops a window alone, and a doubtful one with unsure words. Text
// without a letter or digit, and a repetition loop (text that compresses more than 2.4 times,
// the model's usual limit), are no words either.
bool speech(double noSpeech, double meanLogProbability, const QString& text)
{
    if (noSpeech > WhisperModel::noSpeechThreshold)
        return false;
    if (noSpeech > WhisperModel::doubtfulNoSpeechThreshold &&
        meanLogProbability < WhisperModel::logProbabilityThreshold)
        return false;
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); }))
        return false;
    const QByteArray bytes = text.toUtf8();
    // qCompress puts the length in front of zlib's stream; the stream is what counts.
    const qsizetype packed = qCompress(bytes, 9).size() - 4;
    return packed <= 0 || double(bytes.size()) / double(packed) <= repetitionRatio;
}

} // namespace

Trace Inspection::trace(const WhisperModel& model, std::span<const float> samples)
{
    Trace trace;
    const Window window = decodeWindow(
        *model.d, samples.first(std::min(samples.size(), model.d->features.windowSamples())), {},
        &trace);
    trace.tokens = window.tokens;
    trace.meanLogProbability = window.scored > 0 ? window.logProbabilitySum / window.scored : 0;
    return trace;
}

void Inspection::encode(const WhisperModel& model, std::span<const float> samples)
{
    State state(*model.d);
    ::encode(*model.d, model.d->features.compute(samples), state, {});
}

int Inspection::melBins(const WhisperModel& model)
{
    return model.d->features.melBins();
}

int Inspection::frames(const WhisperModel& model)
{
    return model.d->features.frames();
}

void whisper::ensureThreads()
{
    std::call_once(defaultThreads, [] {
        if (chosenThreads.load() == 0)
            WhisperModel::setThreads(2);
    });
}

int WhisperModel::setThreads(int wanted)
{
    const int count = std::clamp(wanted, 1, allowedCores());
    openblas_set_num_threads(count);
    chosenThreads.store(count);
    return count;
}

QString WhisperModel::kernels()
{
    return QString::fromLatin1(openblas_get_corename());
}

int WhisperModel::threads()
{
    const int chosen = chosenThreads.load();
    return chosen > 0 ? chosen : std::min(2, allowedCores());
}

WhisperModel::WhisperModel(std::unique_ptr<Private> p) : d(std::move(p)) {}

WhisperModel::~WhisperModel() = default;

QString WhisperModel::name() const
{
    return d->name;
}

QString WhisperModel::folder() const
{
    return d->folder;
}

WhisperResult WhisperModel::transcribe(const QVector<qint16>& samples, std::stop_token stop) const
{
    std::vector<float> floats(std::size_t(samples.size()));
    for (std::size_t i = 0; i < floats.size(); ++i)
        floats[i] = float(samples[qsizetype(i)]) / 32768.0f;
    return transcribe(std::span<const float>(floats), std::move(stop));
}

WhisperResult WhisperModel::transcribe(std::span<const float> samples, std::stop_token stop) const
{
    WhisperResult result;
    if (samples.empty())
        return result;
    const std::size_t length = d->features.windowSamples();
    QString text;
    double sum = 0;
    int scored = 0;
    bool heard = false;
    result.noSpeechProbability = 1;
    for (std::size_t start = 0; start < samples.size(); start += length) {
        const Window window = decodeWindow(
            *d, samples.subspan(start, std::min(length, samples.size() - start)), stop);
        if (window.cancelled) {
            result.cancelled = true;
            result.text.clear();
            result.tokens = 0;
            return result;
        }
        sum += window.logProbabilitySum;
        scored += window.scored;
        result.noSpeechProbability = std::min(result.noSpeechProbability, window.noSpeech);
        const double mean = window.scored > 0 ? window.logProbabilitySum / window.scored : 0;
        const QString words = d->tokenizer.decode(window.tokens);
        if (!speech(window.noSpeech, mean, words))
            continue;
        heard = true;
        text += words;
        result.tokens += int(window.tokens.size());
    }
    result.meanLogProbability = scored > 0 ? sum / scored : 0;
    result.dropped = !heard;
    result.text = text.trimmed();
    return result;
}
