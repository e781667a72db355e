#include "listening/sphinx/callsmodel.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <sphinxbase/ngram_model.h>

namespace sphinx {

bool wholeArpa(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    static const QRegularExpression countLine(QStringLiteral("^ngram\\s+(\\d+)\\s*=\\s*(\\d+)$"));
    static const QRegularExpression sectionLine(QStringLiteral("^\\\\(\\d+)-grams:$"));
    QMap<int, qint64> declared;
    QMap<int, qint64> found;
    int section = 0;
    bool header = false;
    bool ended = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty())
            continue;
        if (ended)
            return false;
        if (line == QLatin1String("\\data\\")) {
            header = true;
            continue;
        }
        if (!header)
            continue; // ARPA files may begin with free text
        if (line == QLatin1String("\\end\\")) {
            ended = true;
            continue;
        }
        if (const auto match = countLine.match(line); match.hasMatch() && section == 0) {
            declared[match.captured(1).toInt()] = match.captured(2).toLongLong();
            continue;
        }
        if (const auto match = sectionLine.match(line); match.hasMatch()) {
            section = match.captured(1).toInt();
            if (!declared.contains(section))
                return false;
            continue;
        }
        if (section == 0)
            return false;
        // A probability, the n words, and perhaps a back-off weight.
        const QStringList fields = line.split(QRegularExpression(QStringLiteral("\\s+")));
        bool number = false;
        fields.first().toDouble(&number);
        if (!number || fields.size() < section + 1 || fields.size() > section + 2)
            return false;
        ++found[section];
    }
    return ended && !declared.isEmpty() && declared == found;
}

namespace {

// The name of the decoder's language model search. ps_get_search() would say it, but in
// PocketSphinx 5prealpha it leaves its hash table iterator allocated on every call.
QByteArray languageModelSearch(ps_decoder_t* decoder)
{
    for (ps_search_iter_t* at = ps_search_iter(decoder); at; at = ps_search_iter_next(at)) {
        const char* name = ps_search_iter_val(at);
        if (ps_get_lm(decoder, name)) {
            const QByteArray found(name);
            ps_search_iter_free(at);
            return found;
        }
    }
    return {};
}

} // namespace

QString interpolate(ps_decoder_t* decoder, const QString& path, float weight)
{
    const QString damaged =
        QStringLiteral("The client-call language model %1 is damaged; listening uses the "
                       "general language model alone.")
            .arg(path);
    if (!QFileInfo::exists(path))
        return QStringLiteral("The client-call language model %1 is missing; listening uses the "
                              "general language model alone.")
            .arg(path);
    if (!wholeArpa(path))
        return damaged;
    // Copied: the name belongs to the search that is about to be replaced.
    const QByteArray search = languageModelSearch(decoder);
    ngram_model_t* general = search.isEmpty() ? nullptr : ps_get_lm(decoder, search.constData());
    // The search wraps its model in a set of one; interpolate with the model itself.
    if (general && ngram_model_set_count(general) == 1 && ngram_model_set_lookup(general, nullptr))
        general = ngram_model_set_lookup(general, nullptr);
    if (!general)
        return QStringLiteral("The speech decoder has no general language model to add the "
                              "client-call model to.");
    ngram_model_t* calls = ngram_model_read(ps_get_config(decoder), QFile::encodeName(path),
                                            NGRAM_AUTO, ps_get_logmath(decoder));
    if (!calls)
        return damaged;
    // The set takes references of its own (sphinxbase 5prealpha); the search it replaces lets go
    // of the general model's old one.
    ngram_model_t* models[] = {general, calls};
    char generalName[] = "general";
    char callsName[] = "calls";
    char* names[] = {generalName, callsName};
    const float32 weights[] = {1.0f - weight, weight};
    ngram_model_t* set = ngram_model_set_init(ps_get_config(decoder), models, names, weights, 2);
    ngram_model_free(calls);
    if (!set)
        return damaged;
    const bool replaced = ps_set_lm(decoder, search.constData(), set) == 0;
    ngram_model_free(set); // the search holds it now, or nothing does
    if (!replaced || ps_set_search(decoder, search.constData()) != 0)
        return QStringLiteral("The speech decoder could not use the client-call language model.");
    return {};
}

} // namespace sphinx
