#pragma once

#include "base/outcome.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Speech models as the Hugging Face hub's own client keeps them, so that a model a person
// already has is used as it is and one fetched here serves other tools too:
//
//     <cache>/models--openai--whisper-base/refs/main          the revision, a commit id
//     <cache>/models--openai--whisper-base/blobs/<hash>       each file's bytes, named by hash
//     <cache>/models--openai--whisper-base/snapshots/<revision>/config.json -> ../../blobs/<hash>
namespace hub {

// The files a model folder must hold, in the transformers layout.
const QStringList& modelFiles();

// Why a value cannot be a model name on the hub, or empty when it can: "owner/name" of letters,
// digits, '-', '_' and '.', each part starting with a letter or digit, with no ".." or "--"
// (the cache writes '/' as "--", so a name with one could stand for another). A name that
// passes can never point a path outside the cache's folder for it.
QString nameProblem(const QString& name);
// Whether a value names a folder rather than a model: it starts with '/', "./", "../" or "~/",
// or is "." or "~".
bool isFolder(const QString& value);
// The folder itself, with a leading "~" for the home folder.
QString expanded(const QString& folder, const QProcessEnvironment& environment);

// HF_HUB_CACHE, else HF_HOME/hub, else $XDG_CACHE_HOME/huggingface/hub, else
// ~/.cache/huggingface/hub; empty variables count as unset.
QString cacheRoot(const QProcessEnvironment& environment);
// "<root>/models--owner--name" for a valid name.
QString repositoryFolder(const QString& root, const QString& name);
// A commit id as the hub gives it: 40 lower-case hexadecimal digits.
bool isRevision(const QString& text);

// The files of modelFiles() that the folder lacks or holds as something other than a regular
// file (a link is followed; one that leads nowhere counts as missing).
QStringList missingFiles(const QString& folder);

struct Located {
    // The folder to load the model from.
    QString folder;
    // The commit in the cache, or empty for a folder given as such.
    QString revision;
};

// The model folder for a value of --speech-model: a folder as it is, or a name looked up in the
// cache at root through refs/main. A failure says what was looked for and what is missing.
Outcome<Located> locate(const QString& value, const QString& root,
                        const QProcessEnvironment& environment);

// "vocab.json", "vocab.json and merges.txt", "a, b and c".
QString listed(const QStringList& names);

} // namespace hub
