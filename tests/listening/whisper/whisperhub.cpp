/*
 * Finds a model on disk by turning its repository name into a cache path and taking the first
 * snapshot there that has weights.
 */
#include "whisperhub.h"

#include <QDir>
#include <QFileInfo>

namespace whisperhub {

QString hub()
{
    // A variable set to nothing counts as unset.
    const QString set = qEnvironmentVariable("MURMURLINE_TEST_HUB");
    return set.isEmpty() ? QStringLiteral(MURMURLINE_TEST_HUB) : set;
}

QString snapshot(const QString& repository, QString* why)
{
    // For example, openai/whisper-tiny becomes models--openai--whisper-tiny/snapshots.
    const QString folder = hub() + QStringLiteral("/models--") +
                           QString(repository).replace(QLatin1Char('/'), QLatin1String("--")) +
                           QStringLiteral("/snapshots");
    // QDir::Time puts the latest modified first.
    const QFileInfoList snapshots =
        QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Time);
    // A snapshot without weights is passed over, so an older complete one can still be used.
    for (const QFileInfo& info : snapshots)
        if (QFileInfo::exists(info.filePath() + QStringLiteral("/model.safetensors")))
            return info.filePath();
    if (why)
        *why = QStringLiteral("The model %1 is not in the test cache %2. Fetch it there, for "
                              "example with Python's huggingface_hub: python3 -c \"from "
                              "huggingface_hub import snapshot_download; snapshot_download('%1', "
                              "cache_dir='%2')\", or set MURMURLINE_TEST_HUB to a Hugging Face "
                              "cache folder that holds it.")
                   .arg(repository, hub());
    return {};
}

} // namespace whisperhub
