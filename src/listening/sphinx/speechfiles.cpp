/*
 * Finds speech data files by trying a folder relative to the running program, then two folders
 * fixed at build time; the first that holds the file wins, and without one the answer is empty.
 * The vocabulary is handed out only for the dictionary it was built from.
 */
#include "listening/sphinx/speechfiles.h"

#include <QCoreApplication>
#include <QFileInfo>

#ifndef MURMURLINE_SPEECH_BUILT
#define MURMURLINE_SPEECH_BUILT ""
#endif
#ifndef MURMURLINE_SPEECH_INSTALLED
#define MURMURLINE_SPEECH_INSTALLED ""
#endif
#ifndef MURMURLINE_VOCABULARY_SOURCE
#define MURMURLINE_VOCABULARY_SOURCE ""
#endif

namespace sphinx {

namespace {

QString speechFile(const QString& name)
{
    // An installed program finds its own copy beside it, wherever it was installed to.
    const QString beside =
        QCoreApplication::instance()
            ? QCoreApplication::applicationDirPath() + QStringLiteral("/../share/murmurline/speech")
            : QString();
    for (const QString& folder : {beside, QStringLiteral(MURMURLINE_SPEECH_INSTALLED),
                                  QStringLiteral(MURMURLINE_SPEECH_BUILT)}) {
        const QFileInfo file(folder + u'/' + name);
        // With an empty folder the path would be "/calls.lm", at the root of the file system.
        if (!folder.isEmpty() && file.isFile())
            return file.canonicalFilePath();
    }
    return {};
}

} // namespace

QString callsModel()
{
    return speechFile(QStringLiteral("calls.lm"));
}

QString vocabulary(const QString& dictionary)
{
    const QString source =
        QFileInfo(QStringLiteral(MURMURLINE_VOCABULARY_SOURCE)).canonicalFilePath();
    // A missing file has an empty canonical path, so without the first test two missing files
    // would count as the same dictionary. Symbolic links to the source do match.
    if (source.isEmpty() || QFileInfo(dictionary).canonicalFilePath() != source)
        return {};
    return speechFile(QStringLiteral("vocabulary.dict"));
}

} // namespace sphinx
