#include "listening/sphinx/loadedmodel.h"

#include "listening/sphinx/callsmodel.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <cstdio>
#include <mutex>
#include <sphinxbase/err.h>
#include <vector>

namespace sphinx {

namespace {

// sphinxbase's logger is process-wide, and so is some of its start-up; load one model at a time.
std::mutex loading;

void quiet()
{
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

using Settings = QMap<QString, QString>;

// What each setting is for. They were chosen with bench_accuracy on recorded human speech first
// (the tuning prompts and LibriVox, clean, under noise and through Opus), with the client-call
// sentences as a constraint; the figures are in docs/accuracy.md.
// - -fwdflat no, -bestpath no: the final text is the first pass's hypothesis, the one the partial
//   results show; with a second pass the final differs from the last partial for 40 to 50 % of
//   the recorded prompts, and each of those makes the session wait another 0.85 s for cards.
// - -lw 7.5: the language weight that suits the single pass over the listening vocabulary
//   (chosen in the earlier round on the tuning prompts, not measured again).
// - -maxhmmpf 1500: bounds the active models a frame, for less CPU at no measured cost in words
//   (earlier round).
// - -vad_postspeech 45: ends an utterance after 0.45 s of silence; at 0.4 s the decoder already
//   splits two sentences at the pause between them.
// - -vad_threshold 3.0 (default 2.0): a steady noise floor is not taken for speech; at 2.0 the
//   recorded prompts under white noise at -50 dBFS lose 11 points more, three in four of the
//   first utterances, for 1.5 to 2 points gained clean and at -60 dBFS.
// - -callsweight 0.01: the client-call model's share of the probability, as little as keeps the
//   guide's cards right for client-call sentences; any share costs recorded speech words.
Settings chosenSettings()
{
    Settings settings{
        {QStringLiteral("-fwdflat"), QStringLiteral("no")},
        {QStringLiteral("-bestpath"), QStringLiteral("no")},
        {QStringLiteral("-lw"), QStringLiteral("7.5")},
        {QStringLiteral("-maxhmmpf"), QStringLiteral("1500")},
        {QStringLiteral("-vad_postspeech"), QStringLiteral("45")},
        {QStringLiteral("-vad_threshold"), QStringLiteral("3.0")},
        {QStringLiteral("-callsweight"), QStringLiteral("0.01")},
    };
    // Other values to measure, as "-name value" pairs: MURMURLINE_SPHINX_SETTINGS="-lw 8".
    const QStringList overrides =
        qEnvironmentVariable("MURMURLINE_SPHINX_SETTINGS").split(' ', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i + 1 < overrides.size(); i += 2)
        settings.insert(overrides[i], overrides[i + 1]);
    return settings;
}

} // namespace

LoadedModel loadModel(const SphinxModel& model)
{
    LoadedModel loaded;
    if (!looksSound(model)) {
        loaded.error = QStringLiteral("The speech model in %1 is damaged or incomplete.")
                           .arg(QFileInfo(model.acoustic).path());
        return loaded;
    }
    quiet();
    std::lock_guard global(loading);
    Settings settings = chosenSettings();
    settings.insert(QStringLiteral("-hmm"), model.acoustic);
    settings.insert(QStringLiteral("-lm"), model.language);
    settings.insert(QStringLiteral("-dict"), model.dictionary);
    const double callsWeight = settings.take(QStringLiteral("-callsweight")).toDouble();
    QList<QByteArray> arguments;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        arguments << it.key().toUtf8() << QFile::encodeName(it.value());
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    loaded.config.reset(cmd_ln_parse_r(nullptr, ps_args(), int(argv.size()), argv.data(), TRUE));
    if (loaded.config)
        loaded.decoder.reset(ps_init(loaded.config.get()));
    if (!loaded.decoder) {
        loaded.error = QStringLiteral("The speech model in %1 could not be loaded.")
                           .arg(QFileInfo(model.acoustic).path());
        return loaded;
    }
    if (!model.calls.isEmpty() && callsWeight > 0) {
        loaded.notice = interpolate(loaded.decoder.get(), model.calls, float(callsWeight));
        if (!loaded.notice.isEmpty()) {
            std::fprintf(stderr, "%s\n", loaded.notice.toLocal8Bit().constData());
            std::fflush(stderr);
        }
    }
    return loaded;
}

} // namespace sphinx
