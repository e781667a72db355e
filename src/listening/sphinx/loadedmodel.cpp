#include "listening/sphinx/loadedmodel.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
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
    const QByteArray acoustic = QFile::encodeName(model.acoustic);
    const QByteArray language = QFile::encodeName(model.language);
    const QByteArray dictionary = QFile::encodeName(model.dictionary);
    // The final text is the first pass's hypothesis, the one the partial results show: with the
    // second passes (-fwdflat, -bestpath) the final often differed from the last partial, which
    // restarts the session's wait for cards. Without them, the first pass gets more room and a
    // higher language weight (2000 active HMMs a frame, -lw 8), which on 33 flite utterances of
    // three voices gave fewer word errors (9.8 % against 11.4 %) for less CPU (about 17 % less).
    // Ending an utterance after 0.45 s of silence (default 0.5 s) is as short as it goes: at
    // 0.4 s the decoder already ends at the 0.42 s pause between two flite sentences, and at
    // 0.15 s it splits sentences at commas.
    loaded.config.reset(cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic.constData(), "-lm",
                                    language.constData(), "-dict", dictionary.constData(),
                                    "-fwdflat", "no", "-bestpath", "no", "-lw", "8", "-maxhmmpf",
                                    "2000", "-vad_postspeech", "45", nullptr));
    if (loaded.config)
        loaded.decoder.reset(ps_init(loaded.config.get()));
    if (!loaded.decoder) {
        loaded.error = QStringLiteral("The speech model in %1 could not be loaded.")
                           .arg(QFileInfo(model.acoustic).path());
    }
    return loaded;
}

} // namespace sphinx
