/*
 * Maps a model name onto the directory layout of the Hugging Face cache. It only looks at what is
 * on disk, so a model that was never fetched gives an empty string.
 */
#include "support/testhub.h"

#include <QDir>

namespace testhub {

QString folder()
{
    const QString given = qEnvironmentVariable("MURMURLINE_TEST_HUB");
    return given.isEmpty() ? QStringLiteral(MURMURLINE_SOURCE_DIR "/.cache/test-hub") : given;
}

QString snapshot(const QString& name)
{
    // "openai/whisper-tiny" becomes models--openai--whisper-tiny/snapshots.
    const QDir snapshots(QStringLiteral("%1/models--%2/snapshots")
                             .arg(folder(), QString(name).replace('/', QStringLiteral("--"))));
    const QStringList revisions = snapshots.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // With several revisions the first by name wins, not the newest.
    return revisions.isEmpty() ? QString() : snapshots.filePath(revisions.first());
}

} // namespace testhub
