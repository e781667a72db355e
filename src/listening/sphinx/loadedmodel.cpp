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

// The final text is the first pass's hypothesis, the one the partial results show: with the
// second passes (-fwdflat, -bestpath) the final often differed from the last partial, which
// restarts the session's wait for cards. Ending an utterance after 0.45 s of silence (default
// 0.5 s) is as short as it goes: at 0.4 s the decoder already ends at the 0.42 s pause between
// two flite sentences, and at 0.15 s it splits sentences at commas.
//
// The rest was chosen with bench_accuracy on the tuning prompts (asterisk vm-* and confbridge-*,
// 161 utterances of recorded speech; word error rate clean / under white noise at -60 dBFS),
// with the client-call sentences in flite's voice alongside as a check, not a choice:
// - -vad_threshold 3.0 (default 2.0): at 2.0 a noise floor of -80 to -50 dBFS opening the call
//   was taken for an utterance, and the first question of a session came out as nonsense
//   (with no mean carried over, first utterances 74 % wrong against 30 % at -60 dBFS); at 3.0,
//   with the carried mean, the first is heard as well as the others, and 2.5 was no better on
//   the tuning prompts (33.8 / 35.1 % against 34.6 / 35.2 %, both passes on).
// - the client-call model at 0.05 of the probability (-callsweight): at -lw 8 the calls
//   sentences went from 9.4 / 10.7 % to 7.3 / 8.0 % and the guide picked the right cards for all
//   64 instead of 61, while the tuning prompts went from 39.0 / 38.0 % to 39.6 / 40.6 %; 0.1 and
//   0.2 cost the prompts more for no further gain on the calls. Without it (-callsweight 0, at
//   -lw 7.5 with the vocabulary) the prompts come out at 33.9 / 33.8 % but kal's and slt's calls
//   sentences at 15.5 / 16.7 % and 13.3 / 16.9 % instead of 9.8 / 12.1 % and 7.8 / 10.9 %.
// - the listening vocabulary (the dictionary cut to the 20,000 likeliest words of the general
//   model and those of client calls, built beside the program) against the whole dictionary, at
//   -lw 6.5: prompts 37.6 / 37.4 % against 40.2 / 39.5 %, kal's calls sentences 11.9 / 11.0 %
//   against 16.7 / 14.8 %, and 13 % less decoding CPU; 10,000 words gave 42.0 / 41.3 %, 15,000
//   38.1 / 39.0 %, 25,000 37.7 / 37.9 %, 30,000 37.1 / 38.1 % and 45,000 38.5 / 39.4 %.
// - -maxhmmpf 1500 with the vocabulary (at -lw 6.5): 37.6 / 38.0 % against 37.6 / 38.3 % at 2000,
//   for about 6 % less decoding CPU; 1200 (37.7 / 38.5 %) and 1000 (38.6 / 38.8 %, kal under
//   noise 17.1 %) lost words for little more. -topn 2 saved another 8 % for 3 points on the
//   prompts.
// - -lw 7.5 with the vocabulary: 35.5 / 36.3 % against 37.6 / 38.0 % at 6.5 (the whole
//   dictionary's best), 36.4 / 37.5 % at 7 and 36.3 / 37.2 % at 8, with every calls set better
//   too; -wip 0.4 or 1.0, -maxhmmpf 2000 and wider beams moved the prompts by half a point.
// - -bestpath alone would give 33.7 / 32.9 %, but then the final differs from the last partial
//   for 33 / 29 % of the prompts and 5 to 16 % of the calls sentences (bench_accuracy's changed%
//   column), against at most 1.2 % with the first pass's final.
Settings chosenSettings()
{
    Settings settings{
        {QStringLiteral("-fwdflat"), QStringLiteral("no")},
        {QStringLiteral("-bestpath"), QStringLiteral("no")},
        {QStringLiteral("-lw"), QStringLiteral("7.5")},
        {QStringLiteral("-maxhmmpf"), QStringLiteral("1500")},
        {QStringLiteral("-vad_postspeech"), QStringLiteral("45")},
        {QStringLiteral("-vad_threshold"), QStringLiteral("3.0")},
        {QStringLiteral("-callsweight"), QStringLiteral("0.05")},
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
