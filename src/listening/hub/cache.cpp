/*
 * Turns the value given for a speech model into a folder that can be loaded, or into a message for
 * the user. locate() first decides between a path and a hub name; a name is checked before it
 * becomes part of a path, then followed through refs/main to a commit's snapshot folder. Both
 * routes end in the same check for the needed files. Nothing here writes to the disk; missing
 * pieces are only reported.
 */
#include "listening/hub/cache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace hub {

const QStringList& modelFiles()
{
    static const QStringList files{QStringLiteral("config.json"),
                                   QStringLiteral("generation_config.json"),
                                   QStringLiteral("model.safetensors"),
                                   QStringLiteral("vocab.json"),
                                   QStringLiteral("merges.txt"),
                                   QStringLiteral("added_tokens.json"),
                                   QStringLiteral("special_tokens_map.json"),
                                   QStringLiteral("tokenizer.json"),
                                   QStringLiteral("preprocessor_config.json")};
    return files;
}

QString nameProblem(const QString& name)
{
    const QString example = QStringLiteral(" A model is named like openai/whisper-base.");
    if (name.isEmpty())
        return QStringLiteral("No speech model was named.") + example;
    // The hub's own limit on a repository's name.
    if (name.size() > 96 * 2 + 1)
        return QStringLiteral("The speech model name is too long.") + example;
    // One leading character plus up to 95 more gives at most 96 a part, so two parts and the '/'
    // make the 193 checked above.
    static const QRegularExpression part(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,95}$"));
    const QStringList parts = name.split(u'/');
    const auto quoted = u'"' + name + u'"';
    // "openai" splits into one part and "a/b/c" into three, and both stop here; "openai/" gives
    // two, and its empty second part fails the pattern below.
    if (parts.size() != 2)
        return quoted +
               QStringLiteral(" is not a speech model name: it needs one '/' between the "
                              "owner and the model.") +
               example;
    for (const QString& piece : parts) {
        if (!part.match(piece).hasMatch())
            return quoted +
                   QStringLiteral(" is not a speech model name: owner and model are "
                                  "letters, digits, '-', '_' and '.', starting with a "
                                  "letter or digit.") +
                   example;
        // With "--" allowed, "a--b/c" and "a/b--c" would share the cache folder models--a--b--c.
        if (piece.contains(QStringLiteral("..")) || piece.contains(QStringLiteral("--")) ||
            piece.endsWith(u'.') || piece.endsWith(u'-'))
            return quoted +
                   QStringLiteral(" is not a speech model name: it may not hold \"..\" "
                                  "or \"--\" or end in '.' or '-'.") +
                   example;
    }
    return {};
}

bool isFolder(const QString& value)
{
    // A relative folder needs its "./": "models/tiny" is taken for a hub name.
    return value == u'.' || value == u'~' || value.startsWith(u'/') ||
           value.startsWith(QStringLiteral("./")) || value.startsWith(QStringLiteral("../")) ||
           value.startsWith(QStringLiteral("~/"));
}

QString expanded(const QString& folder, const QProcessEnvironment& environment)
{
    if (folder == u'~' || folder.startsWith(QStringLiteral("~/"))) {
        const QString home = environment.value(QStringLiteral("HOME"), QDir::homePath());
        // mid(1) drops only the '~', so "~/models" keeps its slash and "~" alone gives the home
        // folder. A form such as "~name/x" is returned unchanged.
        return home + folder.mid(1);
    }
    return folder;
}

QString cacheRoot(const QProcessEnvironment& environment)
{
    // An unset variable reads as an empty string, so one isEmpty() test covers both unset and
    // empty.
    const auto set = [&](const char* name) { return environment.value(QString::fromLatin1(name)); };
    // This one names the hub folder itself; the two below name a parent, so a suffix is added:
    // HF_HOME=/data/hf gives /data/hf/hub.
    if (const QString hub = set("HF_HUB_CACHE"); !hub.isEmpty())
        return expanded(hub, environment);
    if (const QString home = set("HF_HOME"); !home.isEmpty())
        return expanded(home, environment) + QStringLiteral("/hub");
    if (const QString cache = set("XDG_CACHE_HOME"); !cache.isEmpty())
        return expanded(cache, environment) + QStringLiteral("/huggingface/hub");
    const QString home = environment.value(QStringLiteral("HOME"), QDir::homePath());
    return home + QStringLiteral("/.cache/huggingface/hub");
}

QString repositoryFolder(const QString& root, const QString& name)
{
    QString encoded = name;
    encoded.replace(u'/', QStringLiteral("--"));
    return root + QStringLiteral("/models--") + encoded;
}

bool isRevision(const QString& text)
{
    static const QRegularExpression commit(QStringLiteral("^[0-9a-f]{40}$"));
    return commit.match(text).hasMatch();
}

QStringList missingFiles(const QString& folder)
{
    QStringList missing;
    for (const QString& file : modelFiles()) {
        // QFileInfo follows links, as the loader will.
        if (!QFileInfo(folder + u'/' + file).isFile())
            missing << file;
    }
    return missing;
}

QString listed(const QStringList& names)
{
    // value(0) gives an empty string for an empty list, where first() would need an element.
    if (names.size() <= 1)
        return names.value(0);
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           names.last();
}

namespace {

Outcome<Located> checked(Located located, const QString& what)
{
    const QStringList missing = missingFiles(located.folder);
    if (missing.isEmpty())
        return located;
    // A folder that is absent lacks every file too, so it gets its own message; one that exists
    // but is empty gets the full list.
    if (missing.size() == modelFiles().size() && !QFileInfo(located.folder).isDir())
        return Failure{QStringLiteral("%1 is not there (%2).").arg(what, located.folder)};
    return Failure{QStringLiteral("%1 in %2 lacks %3.").arg(what, located.folder, listed(missing))};
}

// The revision that refs/main names, read only when it is a small regular file.
QString mainRevision(const QString& repository)
{
    QFile file(repository + QStringLiteral("/refs/main"));
    // Tested before opening, because opening something like a named pipe could block. Each failure
    // returns the same empty string, which locate() reports as unreadable.
    if (!QFileInfo(file).isFile() || file.size() > 1024 || !file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).trimmed();
}

} // namespace

Outcome<Located> locate(const QString& value, const QString& root,
                        const QProcessEnvironment& environment)
{
    // Folders skip the name check and the cache, and their revision stays empty.
    if (isFolder(value))
        return checked({QDir::cleanPath(expanded(value, environment)), {}},
                       QStringLiteral("The speech model folder"));
    // Must come before repositoryFolder(), which puts the name into a path unchecked.
    if (const QString problem = nameProblem(value); !problem.isEmpty())
        return Failure{problem};

    const QString repository = repositoryFolder(root, value);
    const QString advice =
        QStringLiteral(" murmurline --download-speech-model %1 fetches it.").arg(value);
    if (!QFileInfo(repository).isDir())
        return Failure{
            QStringLiteral("The speech model %1 is not in the model cache %2.").arg(value, root) +
            advice};
    const QString revision = mainRevision(repository);
    if (revision.isEmpty())
        return Failure{QStringLiteral("The speech model %1 in %2 has no readable refs/main, "
                                      "which names its revision.")
                           .arg(value, repository) +
                       advice};
    // The revision becomes a path, so it must be a commit id and nothing else.
    if (!isRevision(revision))
        return Failure{QStringLiteral("The speech model %1 in %2 names the revision \"%3\" in "
                                      "refs/main, which is not a commit id.")
                           .arg(value, repository, revision.left(80)) +
                       advice};
    Outcome<Located> found =
        checked({repository + QStringLiteral("/snapshots/") + revision, revision},
                QStringLiteral("The speech model %1").arg(value));
    // Adds the download advice, which checked() leaves out because it also serves plain folders,
    // where a download would not help.
    if (!found)
        return Failure{found.failure().description + advice};
    return found;
}

} // namespace hub
