/*
 * Finds installed speech models by locale and turns them into recognizers that share decoders
 * through one preloader. A request for a recognizer resolves the locale to model files, then asks
 * the preloader for the decoder of that model; the recognizer passes its tasks, look-ups and error
 * questions on to that decoder. Preparation hands the installed models to the preloader and
 * suspends until loading goes quiet. Model files are searched for afresh on each request, since no
 * result is stored here.
 */
#include "listening/sphinx/sphinx.h"

#include "listening/sphinx/decoder.h"
#include "listening/sphinx/locale.h"
#include "listening/sphinx/preloader.h"
#include "listening/sphinx/utterance.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDir>
#include <QMetaObject>

#ifndef MURMURLINE_SPHINX_MODEL
#define MURMURLINE_SPHINX_MODEL "/usr/share/pocketsphinx/model"
#endif

namespace {

// Tells a preparation waiting on the main thread that the loading thread has run out of work.
class Idle : public QObject {
    Q_OBJECT
signals:
    void reached();
};

} // namespace

// Members initialise in declaration order, so m_model is already filled when a missing decoder is
// made from it. Such a private decoder gets an empty keeper, as no preloader counts or frees its
// model.
SphinxRecognizer::SphinxRecognizer(QString locale, SphinxModel model,
                                   std::shared_ptr<SphinxDecoder> decoder)
    : m_locale(std::move(locale)), m_model(std::move(model)),
      m_decoder(decoder ? std::move(decoder)
                        : std::make_shared<SphinxDecoder>(m_model, std::weak_ptr<DecoderKeeper>()))
{
}

SphinxRecognizer::~SphinxRecognizer() = default;

bool SphinxRecognizer::isAvailable() const
{
    return m_decoder->load();
}

std::shared_ptr<RecognitionTask> SphinxRecognizer::recognize(std::shared_ptr<Request> request,
                                                             ResultHandler handler)
{
    if (!request)
        request = std::make_shared<Request>();
    // An empty std::function throws when called, so a caller that wants no results gets a handler
    // that does nothing.
    if (!handler)
        handler = [](std::optional<Recognition>, std::optional<SpeechFailure>) {};
    return sphinx::recognizeUtterance(m_decoder, std::move(request), std::move(handler));
}

QString SphinxRecognizer::loadError() const
{
    return m_decoder->error();
}

QString SphinxRecognizer::languageNotice() const
{
    return m_decoder->notice();
}

QString SphinxRecognizer::pronunciation(const QString& word) const
{
    // The lease comes before the load and lasts until return, covering the look-up. The empty stop
    // token can never ask for a stop, so the wait ends only with the ticket's turn.
    const SphinxLease lease(*m_decoder, m_decoder->enqueue(), std::stop_token());
    if (!m_decoder->load())
        return {};
    return m_decoder->lookup(word.toLower());
}

quintptr SphinxRecognizer::decoderId() const
{
    return m_decoder->id();
}

Sphinx::Sphinx(QStringList folders)
    : m_folders(std::move(folders)), m_preloader(std::make_shared<SphinxPreloader>())
{
}

Sphinx::~Sphinx()
{
    m_preloader->close();
}

QStringList Sphinx::foldersFromEnvironment()
{
    return qEnvironmentVariable("MURMURLINE_SPEECH_MODELS").split(':', Qt::SkipEmptyParts);
}

QString Sphinx::systemFolder()
{
    return QStringLiteral(MURMURLINE_SPHINX_MODEL);
}

QCoro::Task<> Sphinx::prepare()
{
    std::vector<std::pair<QString, SphinxModel>> models;
    for (const QString& locale : installed())
        models.emplace_back(locale, *model(locale));
    // Must come before whenIdle(), which would otherwise find no work waiting and report idle at
    // once.
    m_preloader->prepare(models);

    // Resumes later on the main thread, once the models have loaded, so that the recognizer
    // choice which follows on the main thread finds them ready. The wait touches nothing of this
    // service, which may go away meanwhile: its preloader then says it is idle as it closes.
    const auto idle = std::make_shared<Idle>();
    // Queued because whenIdle() may call back at once, before the co_await below listens for the
    // signal; emitted directly, it would be missed and the wait would run its full 20 seconds. The
    // weak pointer makes a callback after that timeout do nothing.
    m_preloader->whenIdle([weak = std::weak_ptr<Idle>(idle)] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak] {
                if (const auto reached = weak.lock())
                    emit reached->reached();
            },
            Qt::QueuedConnection);
    });
    // A load that takes longer than this is waited for by the choice.
    co_await qCoro(idle.get(), &Idle::reached, std::chrono::seconds(20));
}

std::shared_ptr<Recognizer> Sphinx::recognizer(const QString& locale)
{
    const std::optional<SphinxModel> found = model(locale);
    if (!found)
        return nullptr;
    return std::make_shared<SphinxRecognizer>(
        locale, *found, m_preloader->decoder(sphinx::canonical(locale), *found));
}

QStringList Sphinx::installed() const
{
    QStringList locales;
    // Folders "en-GB" and "en-gb" share one canonical name, so the locale is listed once.
    const auto consider = [this, &locales](const QString& locale) {
        if (!locale.isEmpty() && !locales.contains(locale) && model(locale))
            locales.append(locale);
    };
    for (const QString& folder : m_folders) {
        for (const QString& name : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (sphinx::isLocaleName(name))
                consider(sphinx::canonical(name));
        }
    }
    consider(QStringLiteral("en-US"));
    return locales;
}

bool Sphinx::preloaded(const QString& locale) const
{
    return m_preloader->preloaded(sphinx::canonical(locale));
}

Sphinx::Loads Sphinx::loads() const
{
    return m_preloader->loads();
}

std::optional<SphinxModel> Sphinx::model(const QString& locale) const
{
    // The first match wins: for "en-GB", each folder is tried with "en-GB" and then "en-gb" before
    // the next folder.
    for (const QString& folder : m_folders) {
        for (const QString& name : {locale, locale.toLower()}) {
            if (auto found = sphinx::discover(QDir(folder).filePath(name), locale))
                return found;
        }
    }
    if (locale == QLatin1String("en-US"))
        return sphinx::discover(systemFolder() + QLatin1String("/en-us"), locale);
    return std::nullopt;
}

#include "sphinx.moc"
