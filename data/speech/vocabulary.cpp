// Writes the listening vocabulary: the pronunciation dictionary cut down to the words the
// general language model finds most likely, the words of the client-call corpus, and every
// word of the practice questions, and every word of the guide's keywords with the words that
// begin with them ("cancel" brings "cancelled" and "cancellation").
//
//   murmurline_vocabulary LM DICTIONARY COUNT CORPUS OUTPUT
#include "coaching/guide.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <sphinxbase/err.h>
#include <sphinxbase/logmath.h>
#include <sphinxbase/ngram_model.h>
#include <utility>
#include <vector>

namespace {

// Gathers a set of wanted words and a list of stems, then copies the dictionary entries that match
// either, unchanged and in their old order. The corpus, the practice questions and the keywords
// all pass through this one splitter, so they reach the comparison in lower case and without
// punctuation. The dictionary is read line by line and only filtered: a wanted word that it lacks
// does not appear in the output. The result replaces the output file only after the whole
// dictionary has been read.
QStringList wordsOf(const QString& text)
{
    static const QRegularExpression other(QStringLiteral("[^a-z']+"));
    return text.toLower().split(other, Qt::SkipEmptyParts);
}

// The `count` words of the model with the highest unigram probability.
QSet<QString> likeliest(const char* path, qsizetype count)
{
    // Turns off the library's own log output.
    err_set_logfp(nullptr);
    // Declared before the model, so that it is destroyed after the model that was read with it.
    const std::unique_ptr<logmath_t, decltype(&logmath_free)> logmath(logmath_init(1.0001, 0, 0),
                                                                      &logmath_free);
    const std::unique_ptr<ngram_model_t, decltype(&ngram_model_free)> model(
        ngram_model_read(nullptr, path, NGRAM_AUTO, logmath.get()), &ngram_model_free);
    // The empty set is the sign of failure that main() checks for.
    if (!model)
        return {};
    const int32 words = int32(ngram_model_get_counts(model.get())[0]);
    std::vector<std::pair<int32, QString>> scored;
    scored.reserve(std::size_t(words));
    for (int32 wid = 0; wid < words; ++wid) {
        const QString word = QString::fromUtf8(ngram_word(model.get(), wid));
        if (word.startsWith(u'<'))
            continue; // sentence marks and the unknown word
        // With no history words, the call gives the score of the word on its own. Scores are
        // logarithms and are only compared with each other, so they need no conversion.
        int32 used = 0;
        scored.emplace_back(ngram_ng_prob(model.get(), wid, nullptr, 0, &used), word);
    }
    // Keeps the sort inside the list when more words are asked for than the model has: a count of
    // 5000 with 3000 scored words keeps 3000.
    const auto kept = std::min<std::size_t>(scored.size(), std::size_t(count));
    std::partial_sort(scored.begin(), scored.begin() + qsizetype(kept), scored.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
    QSet<QString> chosen;
    for (std::size_t i = 0; i < kept; ++i)
        chosen.insert(scored[i].second);
    return chosen;
}

// Returns the exit code, so that main() can report and leave in one statement.
int cannot(const char* what, const QString& path)
{
    std::fprintf(stderr, "murmurline_vocabulary: cannot %s %s\n", what, qPrintable(path));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    bool counted = false;
    // With a wrong number of arguments the conversion is not tried and `counted` stays false, so
    // that case and a count that is not a number end in the same usage message.
    const qsizetype count = arguments.size() == 6 ? arguments[3].toLongLong(&counted) : 0;
    if (!counted || count <= 0) {
        std::fprintf(stderr, "usage: murmurline_vocabulary LM DICTIONARY COUNT CORPUS OUTPUT\n");
        return 2;
    }
    QSet<QString> words = likeliest(QFile::encodeName(arguments[1]).constData(), count);
    if (words.isEmpty())
        return cannot("read", arguments[1]);

    QFile corpus(arguments[4]);
    if (!corpus.open(QIODevice::ReadOnly | QIODevice::Text))
        return cannot("read", arguments[4]);
    for (const QString& word : wordsOf(QString::fromUtf8(corpus.readAll())))
        words.insert(word);
    // A keyword of several words gives one stem for each. No stem is empty, as wordsOf() skips
    // empty parts; an empty one would match the whole dictionary.
    QStringList stems;
    for (const QString& keyword : keywords())
        stems += wordsOf(keyword);
    for (const QString& question : examples()) {
        for (const QString& word : wordsOf(question))
            words.insert(word);
    }

    QFile dictionary(arguments[2]);
    if (!dictionary.open(QIODevice::ReadOnly | QIODevice::Text))
        return cannot("read", arguments[2]);
    // Writes to a temporary file until commit(), so a run that stops early leaves an existing
    // output as it was.
    QSaveFile output(arguments[5]);
    if (!output.open(QIODevice::WriteOnly | QIODevice::Text))
        return cannot("write", arguments[5]);
    while (!dictionary.atEnd()) {
        const QByteArray line = dictionary.readLine();
        const qsizetype end = line.indexOf(' ');
        if (end <= 0)
            continue;
        QString word = QString::fromUtf8(line.left(end));
        // Further pronunciations are listed as "read(2)"; cut to "read", they are kept or dropped
        // together with the main entry. The line itself is written with its number.
        if (const qsizetype alternative = word.indexOf(u'('); alternative > 0)
            word.truncate(alternative);
        const bool wanted = words.contains(word) ||
                            std::any_of(stems.cbegin(), stems.cend(),
                                        [&](const QString& stem) { return word.startsWith(stem); });
        if (wanted)
            output.write(line);
    }
    // Also reports a write that failed in the loop above, where the results are not checked.
    if (!output.commit())
        return cannot("write", arguments[5]);
    return 0;
}
