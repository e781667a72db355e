/*
 * Lays out model folders from links to the installed US model, builds requests, and drives the
 * service's coroutines to their end from plain test code. The waiting helpers start a coroutine,
 * then spin the event loop until a shared flag turns true or a minute has passed. To learn which
 * recognizer a Listener settles on, a wrapper around the service records what it hands out, and
 * the record is searched once start() has returned.
 */
#include "sphinxfixture.h"

#include "support/voice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <vector>

namespace {

QCoro::Task<> start(Listener& listener, std::shared_ptr<bool> returned)
{
    // Named arguments: GCC 12 destroys aggregate temporaries inside co_await twice.
    const App app{7, QStringLiteral("Zoom Workplace")};
    const AudioServer server{QStringLiteral("pipewire-0")};
    co_await listener.start(app, server);
    *returned = true;
}

// Hands out the service's recognizers and keeps each one it gave, in order.
class Handing : public Speech {
public:
    explicit Handing(Sphinx& sphinx) : m_sphinx(sphinx) {}

    QCoro::Task<> prepare() override { return m_sphinx.prepare(); }
    std::shared_ptr<Recognizer> recognizer(const QString& locale) override
    {
        auto made = m_sphinx.recognizer(locale);
        // A null recognizer is passed on but not recorded, so chosenBy() can dereference every
        // entry.
        if (made)
            given.push_back(made);
        return made;
    }

    std::vector<std::shared_ptr<Recognizer>> given;

private:
    Sphinx& m_sphinx;
};

} // namespace

QCoro::Task<> startPreparing(Sphinx& sphinx, std::shared_ptr<bool> prepared)
{
    co_await sphinx.prepare();
    *prepared = true;
}

std::shared_ptr<Request> requestWith(const QVector<qint16>& samples, bool partials)
{
    // The audio goes in as one chunk and is not ended here: a caller that wants the end of the
    // audio marked calls endAudio() itself.
    auto request = std::make_shared<Request>();
    request->reportsHypotheses = partials;
    request->append(Chunk{samples});
    return request;
}

bool linkModel(const QString& folder, const QString& name, bool withDictionary)
{
    QDir root(folder);
    if (!root.mkpath(name))
        return false;
    // The folder keeps the name's case while the files inside are lower case: "en-GB" gives
    // en-GB/en-gb, en-GB/en-gb.lm.bin and en-GB/cmudict-en-gb.dict. A link that already exists
    // makes QFile::link fail, so a second call for the same name returns false.
    const QString lower = name.toLower();
    const QDir target(root.filePath(name));
    bool ok = QFile::link(usModel + "/en-us", target.filePath(lower)) &&
              QFile::link(usModel + "/en-us.lm.bin", target.filePath(lower + ".lm.bin"));
    if (withDictionary)
        ok = ok && QFile::link(usModel + "/cmudict-en-us.dict",
                               target.filePath("cmudict-" + lower + ".dict"));
    return ok;
}

bool makeBrokenModel(const QString& folder, const QString& name)
{
    const QString lower = name.toLower();
    const QDir model(QDir(folder).filePath(name));
    if (!model.mkpath(lower))
        return false;
    // Opening for writing creates each file with no bytes in it, so a check for existence passes
    // and only reading the contents can fail.
    for (const char* file : {"mdef", "means", "variances", "transition_matrices", "sendump"}) {
        QFile empty(model.filePath(lower + '/' + file));
        if (!empty.open(QIODevice::WriteOnly))
            return false;
    }
    return QFile::link(usModel + "/en-us.lm.bin", model.filePath(lower + ".lm.bin")) &&
           QFile::link(usModel + "/cmudict-en-us.dict",
                       model.filePath("cmudict-" + lower + ".dict"));
}

bool prepare(Sphinx& sphinx)
{
    // Shared with the coroutine, which may still set it after the wait here has timed out.
    auto prepared = std::make_shared<bool>(false);
    startPreparing(sphinx, prepared);
    return QTest::qWaitFor([&] { return *prepared; }, 60000);
}

std::shared_ptr<SphinxRecognizer> chosenBy(Sphinx& sphinx)
{
    Handing speech(sphinx);
    NoCapture capture;
    // Declared after the speech and capture it refers to, so it is destroyed before them.
    Listener listener(speech, capture);
    auto returned = std::make_shared<bool>(false);
    start(listener, returned);
    if (!QTest::qWaitFor([&] { return *returned; }, 60000))
        return nullptr;
    listener.stop();
    // The Listener took the first it was given that can be used; those before it could not be,
    // and each answers as it did then without loading anything again.
    for (const auto& given : speech.given) {
        // The cast gives null if the first usable recognizer is not a SphinxRecognizer.
        if (given->isAvailable())
            return std::dynamic_pointer_cast<SphinxRecognizer>(given);
    }
    return nullptr;
}

void SphinxFixture::initTestCase()
{
    // QFAIL returns at once, and Qt Test then skips the class's test functions.
    if (!QFileInfo::exists(usModel + "/en-us/mdef"))
        QFAIL("Debian's US English model (pocketsphinx-en-us) is not installed.");
    if (voice::speak(QStringLiteral("test")).isEmpty())
        QFAIL("flite could not make speech.");
}
