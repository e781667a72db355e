// The listening vocabulary against what the program listens for: every word of the guide's
// keywords, of the practice questions and of the preferred words that the whole US dictionary
// can say, the cut-down one the recognizer loads can say too.

#include "coaching/guide.h"
#include "listening/listener.h"
#include "listening/sphinx/loadedmodel.h"
#include "listening/sphinx/speechfiles.h"
#include "listening/sphinx/sphinx.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <sphinxbase/ckd_alloc.h>

namespace {

QSet<QString> heardWords()
{
    static const QRegularExpression other(QStringLiteral("[^a-z']+"));
    QStringList texts = keywords() + examples() + Listener::contextualStrings;
    QSet<QString> words;
    for (const QString& text : texts) {
        for (const QString& word : text.toLower().split(other, Qt::SkipEmptyParts))
            words.insert(word);
    }
    return words;
}

std::optional<SphinxModel> usModel()
{
    return Sphinx(QStringList()).model(QStringLiteral("en-US"));
}

// The dictionary the model's vocabulary was cut from, beside its language model.
QString wholeDictionary(const SphinxModel& model)
{
    return QFileInfo(model.language).dir().filePath(QStringLiteral("cmudict-en-us.dict"));
}

bool says(ps_decoder_t* decoder, const QString& word)
{
    char* phones = ps_lookup_word(decoder, word.toUtf8().constData());
    ckd_free(phones);
    return phones != nullptr;
}

} // namespace

class TestVocabulary : public QObject {
    Q_OBJECT

private slots:
    void loadedByDefault();
    void saysWhatTheGuideListensFor();
    void otherDictionariesKeepTheirOwn();
};

void TestVocabulary::loadedByDefault()
{
    const std::optional<SphinxModel> model = usModel();
    QVERIFY(model);
    QCOMPARE(QFileInfo(model->dictionary).fileName(), QStringLiteral("vocabulary.dict"));
    // About a sixth of the whole: the likeliest words, not all of them.
    QVERIFY(QFileInfo(model->dictionary).size() < QFileInfo(wholeDictionary(*model)).size() / 3);
}

void TestVocabulary::saysWhatTheGuideListensFor()
{
    std::optional<SphinxModel> model = usModel();
    QVERIFY(model);
    model->calls.clear();
    SphinxModel whole = *model;
    whole.dictionary = wholeDictionary(*model);
    const sphinx::LoadedModel cut = sphinx::loadModel(*model);
    const sphinx::LoadedModel all = sphinx::loadModel(whole);
    QVERIFY2(cut.decoder && all.decoder, qPrintable(cut.error + all.error));

    int checked = 0;
    for (const QString& word : heardWords()) {
        if (!says(all.decoder.get(), word))
            continue; // no English dictionary of ours can say it
        ++checked;
        QVERIFY2(says(cut.decoder.get(), word), qPrintable(word));
    }
    QVERIFY(checked > 40);
    // Forms that begin with a keyword come along with it.
    for (const char* word : {"cancelled", "payments", "deposits", "dollars", "launched"})
        QVERIFY2(says(cut.decoder.get(), QString::fromLatin1(word)), word);
}

void TestVocabulary::otherDictionariesKeepTheirOwn()
{
    const std::optional<SphinxModel> model = usModel();
    QVERIFY(model);
    QVERIFY(!sphinx::vocabulary(wholeDictionary(*model)).isEmpty());
    QVERIFY(sphinx::vocabulary(model->dictionary).isEmpty());
    QVERIFY(sphinx::vocabulary(QStringLiteral("/nonexistent/cmudict-en-us.dict")).isEmpty());
}

QTEST_GUILESS_MAIN(TestVocabulary)
#include "test_vocabulary.moc"
