/*
 * Turns a model folder into a ready WhisperModel, or into the first Failure met on the way. The
 * sizes come from config.json and preprocessor_config.json, and they fix the vocabulary range the
 * tokenizer and special tokens are held to and the shape asked of each tensor. The small files are
 * checked before the weights are opened, so a mismatched folder is refused early. Numbers and
 * Weights keep only their first failure and then go on returning placeholders, so a run of reads
 * needs one check of failure() at its end, before the results leave load().
 */
#include "jsonfile.h"
#include "model.h"
#include "safetensors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <optional>

using namespace whisper;

namespace {

// Reads whole numbers from one JSON file, remembering the first that is missing or out of range.
class Numbers {
public:
    Numbers(QString path, QJsonObject object) : m_path(std::move(path)), m_object(std::move(object))
    {
    }

    // Returns the number under `key` when it is whole and within both bounds, inclusive. Otherwise
    // it records a failure and returns `lowest`, which keeps the caller's arithmetic defined (a
    // head count stays at least 1) but means nothing until failure() has been checked.
    int get(const char* key, int lowest, int highest)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        // The range is tested before the cast, since converting a double that int cannot hold is
        // undefined. The cast back then catches fractions: 80.5 becomes 80, which differs from
        // 80.5.
        const double number = value.toDouble(-1e300);
        if (!value.isDouble() || number < lowest || number > highest ||
            double(int(number)) != number) {
            // The file's own text goes in by the last arg(), so a "%1" inside it is not replaced
            // by a later one. It is cut to 40 characters to keep the message short.
            fail(QStringLiteral("%1 should be a whole number from %2 to %3, not %4")
                     .arg(QLatin1String(key))
                     .arg(lowest)
                     .arg(highest)
                     .arg(value.isUndefined() ? QStringLiteral("missing")
                                              : value.toVariant().toString().left(40)));
            return lowest;
        }
        return int(number);
    }

    void fail(const QString& what)
    {
        // Later failures are dropped, so the message tells of the earliest problem and not of one
        // that followed from it.
        if (!m_failure)
            m_failure =
                Failure{QStringLiteral("The model file %1 cannot be used: %2.").arg(m_path, what)};
    }

    const std::optional<Failure>& failure() const { return m_failure; }
    const QJsonObject& object() const { return m_object; }

private:
    QString m_path;
    QJsonObject m_object;
    std::optional<Failure> m_failure;
};

// Takes tensors from the weights file, remembering the first failure.
class Weights {
public:
    // Holds a reference only: the SafeTensors must outlive this object.
    explicit Weights(const SafeTensors& file) : m_file(file) {}

    // Copies out one tensor, which must have exactly the name and shape asked for as
    // SafeTensors::floats judges it. After a failure it returns an empty vector without touching
    // the file, so callers can go on building layers and check once.
    std::vector<float> take(const QString& name, std::vector<std::int64_t> shape)
    {
        if (m_failure)
            return {};
        Outcome<std::vector<float>> values = m_file.floats(name, shape);
        if (!values) {
            m_failure = values.failure();
            return {};
        }
        return std::move(values).value();
    }

    Linear linear(const QString& prefix, int in, int out, bool bias)
    {
        Linear linear;
        linear.in = in;
        linear.out = out;
        // One row per output: a layer from 384 to 1536 values asks for the shape {1536, 384}.
        linear.weight = take(prefix + QStringLiteral(".weight"), {out, in});
        if (bias)
            linear.bias = take(prefix + QStringLiteral(".bias"), {out});
        return linear;
    }

    // A 1-D convolution of kernel 3 as out x (in * 3), the layout its weights already have.
    Linear convolution(const QString& prefix, int in, int out)
    {
        // Each output sees three neighbouring frames of every input channel, so 80 channels give
        // 240 inputs. The three kernel values of a channel lie side by side in a row, and the
        // input must be laid out in the same order.
        Linear linear;
        linear.in = in * 3;
        linear.out = out;
        linear.weight = take(prefix + QStringLiteral(".weight"), {out, in, 3});
        linear.bias = take(prefix + QStringLiteral(".bias"), {out});
        return linear;
    }

    Norm norm(const QString& prefix, int width)
    {
        // Braces evaluate left to right, so the weight is read before the bias and a file lacking
        // both is reported by its weight.
        return Norm{take(prefix + QStringLiteral(".weight"), {width}),
                    take(prefix + QStringLiteral(".bias"), {width})};
    }

    Attention attention(const QString& prefix, int width)
    {
        // Whisper's key projection has no bias.
        return Attention{linear(prefix + QStringLiteral(".q_proj"), width, width, true),
                         linear(prefix + QStringLiteral(".k_proj"), width, width, false),
                         linear(prefix + QStringLiteral(".v_proj"), width, width, true),
                         linear(prefix + QStringLiteral(".out_proj"), width, width, true)};
    }

    const std::optional<Failure>& failure() const { return m_failure; }

private:
    const SafeTensors& m_file;
    std::optional<Failure> m_failure;
};

// "openai/whisper-tiny" for a snapshot in the hub's cache layout
// (…/models--openai--whisper-tiny/snapshots/<revision>), else the folder's own name.
QString modelName(const QString& folder)
{
    const QDir snapshot(QFileInfo(folder).absoluteFilePath());
    QDir up = snapshot;
    // The order of the tests matters, because each cdUp() moves `up` one folder higher: first to
    // "snapshots", then to the "models--" folder. `snapshot` stays where it was for the fallback
    // below.
    if (up.cdUp() && up.dirName() == QLatin1String("snapshots") && up.cdUp() &&
        up.dirName().startsWith(QLatin1String("models--")))
        return up.dirName().mid(8).replace(QLatin1String("--"), QLatin1String("/"));
    return snapshot.dirName();
}

// Fills `tokens` and returns nothing on success. On failure `tokens` may be half filled and must
// be dropped. The tokenizer has to be loaded already, because ids absent from the file are looked
// up in it by text.
std::optional<Failure> readTokens(const QString& folder, const Tokenizer& tokenizer, int vocabulary,
                                  SpecialTokens& tokens)
{
    const QString path = folder + QStringLiteral("/generation_config.json");
    const Outcome<QJsonObject> read = readObject(path);
    if (!read)
        return read.failure();
    const QJsonObject generation = read.value();
    const auto failed = [&path](const QString& what) {
        return Failure{QStringLiteral("The model file %1 cannot be used: %2.").arg(path, what)};
    };
    const auto valid = [vocabulary](int id) { return id >= 0 && id < vocabulary; };
    // A token named in the generation config, else found by its text in the vocabulary.
    const auto token = [&](const QJsonValue& value, const char* text) {
        // toInt(-1) gives -1 for a fraction, so a fractional or out-of-range id falls through to
        // the lookup by text instead of failing here.
        if (value.isDouble() && valid(value.toInt(-1)))
            return value.toInt(-1);
        return tokenizer.id(QLatin1String(text));
    };
    tokens.startOfTranscript =
        token(generation.value(QLatin1String("decoder_start_token_id")), "<|startoftranscript|>");
    tokens.endOfText = token(generation.value(QLatin1String("eos_token_id")), "<|endoftext|>");
    tokens.noTimestamps =
        token(generation.value(QLatin1String("no_timestamps_token_id")), "<|notimestamps|>");
    // This token is sought by text alone, under either of two spellings.
    tokens.noSpeech = tokenizer.id(QStringLiteral("<|nospeech|>"));
    if (tokens.noSpeech < 0)
        tokens.noSpeech = tokenizer.id(QStringLiteral("<|nocaptions|>"));
    // A file without this key counts as multilingual, which makes the language and task tokens
    // below compulsory.
    const bool multilingual = generation.value(QLatin1String("is_multilingual")).toBool(true);
    if (multilingual) {
        tokens.english = token(
            generation.value(QLatin1String("lang_to_id")).toObject().value(QLatin1String("<|en|>")),
            "<|en|>");
        tokens.transcribe = token(generation.value(QLatin1String("task_to_id"))
                                      .toObject()
                                      .value(QLatin1String("transcribe")),
                                  "<|transcribe|>");
    }
    // A model that is not multilingual has no need of the last two, so 0 takes their place: the
    // vocabulary holds at least one token, so 0 passes valid().
    const std::pair<int, const char*> needed[] = {
        {tokens.startOfTranscript, "<|startoftranscript|>"},
        {tokens.endOfText, "<|endoftext|>"},
        {tokens.noTimestamps, "<|notimestamps|>"},
        {tokens.noSpeech, "<|nospeech|>"},
        {multilingual ? tokens.english : 0, "<|en|>"},
        {multilingual ? tokens.transcribe : 0, "<|transcribe|>"}};
    for (const auto& [id, text] : needed)
        if (!valid(id))
            return failed(QStringLiteral("it names no token %1").arg(QLatin1String(text)));
    for (const auto& [key, into] :
         {std::pair{"suppress_tokens", &tokens.suppressed},
          std::pair{"begin_suppress_tokens", &tokens.suppressedAtBegin}}) {
        // A missing key reads as an empty array and suppresses nothing. An entry that is not a
        // whole number becomes -1 and is refused, unlike the single ids above, which have a text
        // to fall back on.
        for (const QJsonValue& value : generation.value(QLatin1String(key)).toArray()) {
            const int id = value.toInt(-1);
            if (!valid(id))
                return failed(QStringLiteral("%1 holds %2, which is not a token")
                                  .arg(QLatin1String(key), value.toVariant().toString().left(40)));
            into->push_back(id);
        }
    }
    // Timestamps, languages and tasks have no place in a plain transcript.
    for (int id = 0; id < vocabulary; ++id)
        if (id != tokens.endOfText && tokenizer.special(id))
            tokens.suppressed.push_back(id);
    // The file's list and the special tokens can overlap. unique() drops only neighbouring
    // duplicates, so the sort must come first: 7, 3, 7 becomes 3, 7, 7 and then 3, 7.
    std::sort(tokens.suppressed.begin(), tokens.suppressed.end());
    tokens.suppressed.erase(std::unique(tokens.suppressed.begin(), tokens.suppressed.end()),
                            tokens.suppressed.end());
    return std::nullopt;
}

} // namespace

Outcome<std::shared_ptr<const WhisperModel>> WhisperModel::load(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        return Failure{QStringLiteral("The speech model folder %1 does not exist.").arg(folder)};

    const QString configPath = folder + QStringLiteral("/config.json");
    const Outcome<QJsonObject> configRead = readObject(configPath);
    if (!configRead)
        return configRead.failure();
    // All sizes are read before the failure is looked at; the bounds keep later products and
    // allocations from starting out of absurd values.
    Numbers sizes(configPath, configRead.value());
    Config config;
    config.width = sizes.get("d_model", 1, 8192);
    config.encoderLayers = sizes.get("encoder_layers", 1, 128);
    config.decoderLayers = sizes.get("decoder_layers", 1, 128);
    config.encoderHeads = sizes.get("encoder_attention_heads", 1, 256);
    config.decoderHeads = sizes.get("decoder_attention_heads", 1, 256);
    config.encoderHidden = sizes.get("encoder_ffn_dim", 1, 65536);
    config.decoderHidden = sizes.get("decoder_ffn_dim", 1, 65536);
    config.melBins = sizes.get("num_mel_bins", 1, 512);
    config.vocabulary = sizes.get("vocab_size", 1, 1'000'000);
    config.sourcePositions = sizes.get("max_source_positions", 1, 100'000);
    config.targetPositions = sizes.get("max_target_positions", 8, 100'000);
    // The checks between fields run only on numbers really read, not on the lower bounds get()
    // returns after a failure.
    if (!sizes.failure()) {
        // Each head takes an equal share of the width: 384 over 6 heads is 64 each, while 5 heads
        // would leave 4 values over.
        if (config.width % config.encoderHeads != 0 || config.width % config.decoderHeads != 0)
            sizes.fail(QStringLiteral("d_model is not a multiple of the attention heads"));
        const QString activation = sizes.object()
                                       .value(QLatin1String("activation_function"))
                                       .toString(QStringLiteral("gelu"));
        // An absent activation or scaling key is accepted as the plain Whisper setting; only a
        // differing value is refused.
        if (activation != QLatin1String("gelu"))
            sizes.fail(
                QStringLiteral("the activation %1 is not Whisper's GELU").arg(activation.left(40)));
        if (sizes.object().value(QLatin1String("scale_embedding")).toBool(false))
            sizes.fail(QStringLiteral("scaled embeddings are not Whisper's"));
    }
    if (sizes.failure())
        return *sizes.failure();

    const QString preprocessorPath = folder + QStringLiteral("/preprocessor_config.json");
    const Outcome<QJsonObject> preprocessorRead = readObject(preprocessorPath);
    if (!preprocessorRead)
        return preprocessorRead.failure();
    Numbers audio(preprocessorPath, preprocessorRead.value());
    const int melBins = audio.get("feature_size", 1, 512);
    const int fftSize = audio.get("n_fft", 16, 8192);
    const int hop = audio.get("hop_length", 1, 8192);
    const int frames = audio.get("nb_max_frames", 1, 200'000);
    // Equal bounds admit one value only, so any other sampling rate fails here.
    const int rate = audio.get("sampling_rate", 16000, 16000);
    if (!audio.failure()) {
        // The spectrogram's rows feed the first convolution, whose input size comes from
        // config.json, so the two files must agree.
        if (melBins != config.melBins)
            audio.fail(QStringLiteral("its %1 mel bins are not the model's %2")
                           .arg(melBins)
                           .arg(config.melBins));
        // The encoder's second convolution halves the frames into its positions.
        if (frames != 2 * config.sourcePositions)
            audio.fail(QStringLiteral("its %1 frames do not fill the model's %2 positions")
                           .arg(frames)
                           .arg(config.sourcePositions));
        // A longer hop would leave samples between two frames that no frame covers. With a hop of
        // 160 and a transform of 400, neighbours share 240 samples.
        if (hop > fftSize)
            audio.fail(QStringLiteral("its hop is longer than its transform"));
    }
    if (audio.failure())
        return *audio.failure();

    Outcome<Tokenizer> tokenizer = Tokenizer::load(folder, config.vocabulary);
    if (!tokenizer)
        return tokenizer.failure();
    SpecialTokens tokens;
    if (auto failure = readTokens(folder, tokenizer.value(), config.vocabulary, tokens))
        return *failure;

    // `opened` keeps the file alive to the end of the function, as `weights` below only refers to
    // it.
    const Outcome<std::shared_ptr<SafeTensors>> opened =
        SafeTensors::open(folder + QStringLiteral("/model.safetensors"));
    if (!opened)
        return opened.failure();
    Weights weights(*opened.value());

    // `tokens` and `tokenizer` are moved from here and must not be used afterwards; readTokens()
    // had to come before.
    auto d = std::make_unique<Private>(
        QFileInfo(folder).absoluteFilePath(), modelName(folder), config, std::move(tokens),
        Features(melBins, fftSize, hop, frames, rate), std::move(tokenizer).value());
    const int w = config.width;
    d->convolution1 = weights.convolution(QStringLiteral("model.encoder.conv1"), config.melBins, w);
    d->convolution2 = weights.convolution(QStringLiteral("model.encoder.conv2"), w, w);
    d->encoderPositions = weights.take(QStringLiteral("model.encoder.embed_positions.weight"),
                                       {config.sourcePositions, w});
    // Stopping at a failure spares building the remaining empty layers. The layer in which it
    // happened may still be added, which does no harm because `d` is discarded at the check below.
    for (int i = 0; i < config.encoderLayers && !weights.failure(); ++i) {
        const QString prefix = QStringLiteral("model.encoder.layers.%1.").arg(i);
        EncoderLayer layer;
        layer.attentionNorm = weights.norm(prefix + QStringLiteral("self_attn_layer_norm"), w);
        layer.attention = weights.attention(prefix + QStringLiteral("self_attn"), w);
        // In the file, a layer's "final_layer_norm" belongs to its feed-forward part; the norm of
        // the whole stack is the "layer_norm" read after the loop.
        layer.feedForwardNorm = weights.norm(prefix + QStringLiteral("final_layer_norm"), w);
        layer.up = weights.linear(prefix + QStringLiteral("fc1"), w, config.encoderHidden, true);
        layer.down = weights.linear(prefix + QStringLiteral("fc2"), config.encoderHidden, w, true);
        d->encoderLayers.push_back(std::move(layer));
    }
    d->encoderNorm = weights.norm(QStringLiteral("model.encoder.layer_norm"), w);

    // One row per token id, so the valid() range used for the special tokens also keeps them
    // within this table.
    d->embedding =
        weights.take(QStringLiteral("model.decoder.embed_tokens.weight"), {config.vocabulary, w});
    d->decoderPositions = weights.take(QStringLiteral("model.decoder.embed_positions.weight"),
                                       {config.targetPositions, w});
    for (int i = 0; i < config.decoderLayers && !weights.failure(); ++i) {
        const QString prefix = QStringLiteral("model.decoder.layers.%1.").arg(i);
        DecoderLayer layer;
        layer.selfNorm = weights.norm(prefix + QStringLiteral("self_attn_layer_norm"), w);
        layer.self = weights.attention(prefix + QStringLiteral("self_attn"), w);
        // The file's "encoder_attn" is the decoder's attention over the encoder's output, hence
        // `cross`; "self_attn" is the one over the decoder's own tokens.
        layer.crossNorm = weights.norm(prefix + QStringLiteral("encoder_attn_layer_norm"), w);
        layer.cross = weights.attention(prefix + QStringLiteral("encoder_attn"), w);
        layer.feedForwardNorm = weights.norm(prefix + QStringLiteral("final_layer_norm"), w);
        layer.up = weights.linear(prefix + QStringLiteral("fc1"), w, config.decoderHidden, true);
        layer.down = weights.linear(prefix + QStringLiteral("fc2"), config.decoderHidden, w, true);
        d->decoderLayers.push_back(std::move(layer));
    }
    d->decoderNorm = weights.norm(QStringLiteral("model.decoder.layer_norm"), w);
    // The output projection is the token embedding unless the file holds one of its own.
    if (opened.value()->contains(QStringLiteral("proj_out.weight")))
        d->projection = weights.take(QStringLiteral("proj_out.weight"), {config.vocabulary, w});
    // The one check for every tensor above. Returning here frees the partly filled `d`, so no
    // caller sees a model with empty weights.
    if (weights.failure())
        return *weights.failure();

    ensureThreads();
    // Ownership of `d` passes to the model, which callers share and can reach only as const.
    return std::shared_ptr<const WhisperModel>(new WhisperModel(std::move(d)));
}
