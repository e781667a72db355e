#include "listening/sphinx/loadedmodel.h"

#include "listening/sphinx/callsmodel.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <cstdio>
#include <vector>
#include <mutex>
#include <sphinxbase/err.h>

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
// restarts the session's wait for cards. Without them, the first pass gets more room and a
// higher language weight (2000 active HMMs a frame, -lw 8), which on 33 flite utterances of
// three voices gave fewer word errors (9.8 % against 11.4 %) for less CPU (about 17 % less).
// Ending an utterance after 0.45 s of silence (default 0.5 s) is as short as it goes: at
// 0.4 s the decoder already ends at the 0.42 s pause between two flite sentences, and at
// 0.15 s it splits sentences at commas.
// SETTINGS-COMMENT
Settings chosenSettings()
{
    Settings settings{
        {QStringLiteral("-fwdflat"), QStringLiteral("no")},
        {QStringLiteral("-bestpath"), QStringLiteral("no")},
        {QStringLiteral("-lw"), QStringLiteral("8")},
        {QStringLiteral("-maxhmmpf"), QStringLiteral("2000")},
        {QStringLiteral("-vad_postspeech"), QStringLiteral("45")},
        {QStringLiteral("-vad_threshold"), QStringLiteral("3.0")},
        {QStringLiteral("-callsweight"), QStringLiteral("0.2")},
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
    loaded.config.reset(
        cmd_ln_parse_r(nullptr, ps_args(), int(argv.size()), argv.data(), TRUE));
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
