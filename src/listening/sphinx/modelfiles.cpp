/*
 * Finds a speech model's files in a folder, checks how they begin and gives them an identity.
 * discover() chooses the acoustic folder, language model and dictionary by file name; looksSound()
 * reads the first bytes of the chosen files; identity() joins paths, sizes and modification times
 * into one string. The model is not loaded here, so a good result speaks for names and headers,
 * not for the rest of the content.
 */
#include "listening/sphinx/modelfiles.h"

#include "listening/sphinx/speechfiles.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <initializer_list>

namespace sphinx {

namespace {

bool hasAcousticModel(const QDir& folder)
{
    const auto has = [&folder](const char* name) { return folder.exists(QLatin1String(name)); };
    return has("mdef") && has("means") && has("variances") && has("transition_matrices") &&
           (has("sendump") || has("mixture_weights"));
}

// Takes the first preferred name that exists, else the first file by name that matches one of the
// patterns; the order of the patterns gives no priority. `avoid` filters the pattern matches only,
// not the preferred names.
QString firstFile(const QDir& folder, const QStringList& preferred, const QStringList& patterns,
                  const QString& avoid = {})
{
    for (const QString& name : preferred) {
        if (QFileInfo(folder.filePath(name)).isFile())
            return folder.filePath(name);
    }
    for (const QString& name : folder.entryList(patterns, QDir::Files, QDir::Name)) {
        if (avoid.isEmpty() || !name.contains(avoid))
            return folder.filePath(name);
    }
    return {};
}

// `within` is the furthest offset at which a magic may begin. With 0 it must open the file; the
// 4000 used for language models leaves room for text ahead of the "\data\" line. Only the first
// 4096 bytes are read.
bool startsWith(const QString& path, std::initializer_list<QByteArrayView> magics,
                qsizetype within = 0)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4096);
    for (const QByteArrayView magic : magics) {
        const qsizetype at = head.indexOf(magic);
        if (at >= 0 && at <= within)
            return true;
    }
    return false;
}

} // namespace

bool looksSound(const SphinxModel& model)
{
    const QDir acoustic(model.acoustic);
    const auto file = [&acoustic](const char* name) {
        return acoustic.filePath(QLatin1String(name));
    };
    // When sendump exists it alone is judged, and mixture_weights is not looked at.
    const bool weights = acoustic.exists(QStringLiteral("sendump"))
                             ? startsWith(file("sendump"), {"BEGIN FILE"}, 64)
                             : startsWith(file("mixture_weights"), {"s3\n"});
    return weights && startsWith(file("mdef"), {"BMDF", "0.3"}) &&
           startsWith(file("means"), {"s3\n"}) && startsWith(file("variances"), {"s3\n"}) &&
           startsWith(file("transition_matrices"), {"s3\n"}) &&
           startsWith(model.language, {"Trie Language Model", "Darpa Trigram LM", "\\data\\"},
                      4000) &&
           QFileInfo(model.dictionary).size() > 0;
}

// The folder's files are listed by name, so the same files give the same string each time.
// Canonical paths resolve links, and a new size or modification time changes the result.
QString identity(const SphinxModel& model)
{
    QStringList parts;
    const auto add = [&parts](const QFileInfo& file) {
        parts << file.canonicalFilePath() << QString::number(file.size())
              << QString::number(file.lastModified().toMSecsSinceEpoch());
    };
    const QDir acoustic(model.acoustic);
    for (const QFileInfo& file : acoustic.entryInfoList(QDir::Files, QDir::Name))
        add(file);
    add(QFileInfo(model.language));
    add(QFileInfo(model.dictionary));
    return parts.join('\n');
}

std::optional<SphinxModel> discover(const QString& path, const QString& locale)
{
    const QDir folder(path);
    if (!folder.exists())
        return std::nullopt;
    const QString lower = locale.toLower();

    SphinxModel model;
    // The folder named after the locale comes first, then the others by name; the first that holds
    // a full acoustic model wins.
    QStringList names{lower};
    names += folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QDir candidate(folder.filePath(name));
        if (candidate.exists() && hasAcousticModel(candidate)) {
            model.acoustic = candidate.path();
            break;
        }
    }
    // The phone language model beside the word one is for phonetic decoding, not for words.
    model.language = firstFile(folder, {lower + QLatin1String(".lm.bin")},
                               {QStringLiteral("*.lm.bin"), QStringLiteral("*.lm"),
                                QStringLiteral("*.lm.DMP"), QStringLiteral("*.lm.dmp")},
                               QStringLiteral("-phone"));
    model.dictionary = firstFile(
        folder, {QLatin1String("cmudict-") + lower + QLatin1String(".dict"), lower + ".dict"},
        {QStringLiteral("*.dict"), QStringLiteral("*.dic")});

    if (model.acoustic.isEmpty() || model.language.isEmpty() || model.dictionary.isEmpty())
        return std::nullopt;
    // From here on the replacement is the model's dictionary, so looksSound() and identity()
    // examine that file and not the one found in the folder.
    if (const QString words = vocabulary(model.dictionary); !words.isEmpty())
        model.dictionary = words;
    model.calls = callsModel();
    return model;
}

} // namespace sphinx
