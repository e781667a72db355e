#include "session/speechmodels.h"

#include "listening/hub/cache.h"
#include "listening/hub/download.h"
#include "listening/whisper/whisper.h"
#include "session/trialrecording.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>

namespace {

using Origin = hub::SpeechModelChoice::Origin;

// Set once the first-start offer of a speech model was turned down or is no longer needed.
const QString offeredKey = QStringLiteral("speech/offered");

QString seconds(double value)
{
    return QStringLiteral("%1 s").arg(value, 0, 'f', value < 10 ? 1 : 0);
}

// Bytes of earlier downloads kept in the repository's folder, which the next one resumes.
qint64 kept(const QString& repository)
{
    qint64 total = 0;
    const QFileInfoList parts = QDir(repository + QStringLiteral("/blobs"))
                                    .entryInfoList({QStringLiteral("*.incomplete")}, QDir::Files);
    for (const QFileInfo& part : parts)
        total += part.size();
    return total;
}

} // namespace

const QList<SpeechModels::Offered>& SpeechModels::offered()
{
    // The nine files of each, as the hub listed them for the revision of main. The errors are
    // the word error rates of bench_whisper --sets on asterisk-tune, librivox and asterisk-held.
    static const QList<Offered> models{
        {u"openai/whisper-tiny", u"Whisper tiny", 155099075, u"4 to 11"},
        {u"openai/whisper-base", u"Whisper base", 294441399, u"3 to 7"},
        {u"openai/whisper-small", u"Whisper small", 971032588},
    };
    return models;
}

QString SpeechModels::label(const QString& model)
{
    // A snapshot in a hub cache is named by its repository, not by its revision.
    static const QRegularExpression snapshot(
        QStringLiteral("/models--([^/]+)--([^/]+)/snapshots/[^/]+/?$"));
    const QRegularExpressionMatch match = snapshot.match(model);
    const QString named = match.hasMatch() ? match.captured(1) + u'/' + match.captured(2) : model;
    for (const Offered& offered : offered()) {
        if (named == QString::fromUtf16(offered.name))
            return QString::fromUtf16(offered.label);
    }
    const QString name =
        !match.hasMatch() && QFileInfo(named).isAbsolute() ? QFileInfo(named).fileName() : named;
    return name.isEmpty() ? QStringLiteral("Whisper") : QStringLiteral("Whisper (%1)").arg(name);
}

SpeechModels::SpeechModels(Settings settings, SettingsFile& file, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_file(file)
{
    refresh();
}

// What one trial came to, handed from its thread to the object's.
struct SpeechModels::Trial {
    QString problem;
    QString text;
    bool dropped = false;
    // Seconds of sound, and seconds spent loading the model and decoding.
    double sound = 0;
    double loading = 0;
    double decoding = 0;
};

SpeechModels::~SpeechModels()
{
    // A trial in progress stops at its next decoder step; its result is not wanted any more.
    m_trial.request_stop();
    if (m_trial.joinable())
        m_trial.join();
    // A download still running ends here, and touches nothing of this object once it is gone.
    *m_alive = false;
    if (const std::shared_ptr<Cancellation> cancellation = m_cancellation)
        cancellation->cancel();
}

QString SpeechModels::root() const
{
    return hub::cacheRoot(m_settings.environment);
}

qint64 SpeechModels::freeSpace(const QString& folder) const
{
    // The nearest folder that exists holds what will be made below it.
    QString existing = folder;
    while (!QFileInfo(existing).isDir() && existing != QStringLiteral("/") && !existing.isEmpty())
        existing = QFileInfo(existing).path();
    if (m_settings.freeSpace)
        return m_settings.freeSpace(existing);
    const QStorageInfo storage(existing);
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

QString SpeechModels::fixed() const
{
    switch (m_settings.given.origin) {
    case Origin::CommandLine:
        return QStringLiteral("Set by --speech-model on the command line; it is used while "
                              "Murmurline runs.");
    case Origin::Environment:
        return QStringLiteral("Set by MURMURLINE_SPEECH_MODEL in the environment; it is used "
                              "while Murmurline runs.");
    case Origin::Default:
    case Origin::Saved:
        return {};
    }
    return {};
}

void SpeechModels::refresh()
{
    const QString before = m_folder;
    m_choice = hub::chosen(m_settings.given, hub::loadSpeechModel(m_file));
    const Outcome<hub::Located> found = hub::locate(m_choice.value, root(), m_settings.environment);
    m_folder = found ? found.value().folder : QString();
    m_currentProblem = found ? QString() : found.failure().description;
    // A name not fetched yet is the usual case, not a fault: it says what to do here.
    if (!found && !hub::isFolder(m_choice.value) && hub::nameProblem(m_choice.value).isEmpty() &&
        !QFileInfo(hub::repositoryFolder(root(), m_choice.value)).isDir())
        m_currentProblem = QStringLiteral("It is not downloaded yet; until it is, Murmurline "
                                          "listens with PocketSphinx alone.");
    emit modelsChanged();
    // Once a model is there the offer has done its work, also if that model goes again later.
    const bool remembered = m_file.value(offeredKey).toBool();
    if (!m_folder.isEmpty() && !remembered)
        remember();
    const bool offering =
        m_folder.isEmpty() && !remembered && fixed().isEmpty() && !hub::isFolder(m_choice.value);
    if (offering != m_offering) {
        m_offering = offering;
        emit offerChanged();
    }
    if (m_folder != before && !m_folder.isEmpty())
        emit chosen(m_folder);
}

void SpeechModels::remember()
{
    // A file that cannot be written only means the offer may come once more.
    m_file.setValue(offeredKey, true);
    if (m_offering) {
        m_offering = false;
        emit offerChanged();
    }
}

QString SpeechModels::offerAction() const
{
    for (const QVariant& model : models()) {
        const QVariantMap entry = model.toMap();
        if (entry.value(QStringLiteral("inUse")).toBool())
            return QStringLiteral("Get %1 (%2)")
                .arg(entry.value(QStringLiteral("label")).toString(),
                     entry.value(QStringLiteral("sizeText")).toString());
    }
    return QStringLiteral("Get %1").arg(m_choice.value);
}

QString SpeechModels::offer() const
{
    // Measured with bench_accuracy on the same recordings, with the settings in use.
    const QString sphinx = QStringLiteral("38 to 46");
    const Offered* chosen = nullptr;
    const Offered* fallback = nullptr;
    for (const Offered& model : offered()) {
        if (QString::fromUtf16(model.name) == m_choice.value)
            chosen = &model;
        if (QString::fromUtf16(model.name) == QString::fromUtf16(hub::defaultSpeechModel))
            fallback = &model;
    }
    const Offered* measured = chosen && chosen->errors ? chosen : fallback;
    QString text = QStringLiteral("Murmurline hears far better with a Whisper speech model.");
    if (measured && measured->errors)
        text += QStringLiteral(" On recorded speech %1 got %2 words in 100 wrong, where the "
                               "built-in PocketSphinx, which it listens with until then, gets "
                               "%3.")
                    .arg(QString::fromUtf16(measured->label), QString::fromUtf16(measured->errors),
                         sphinx);
    if (chosen)
        text += QStringLiteral(" %1 is a download of %2, once; it stays on this computer.")
                    .arg(QString::fromUtf16(chosen->label),
                         hub::bytes(m_listed.value(m_choice.value, chosen->size)));
    return text;
}

void SpeechModels::acceptOffer()
{
    remember();
    download(m_choice.value);
}

void SpeechModels::dismissOffer()
{
    remember();
}

QString SpeechModels::trialWords() const
{
    return trial::words();
}

void SpeechModels::tryModel()
{
    if (m_trying)
        return;
    m_trialText.clear();
    m_trialTiming.clear();
    m_trialProblem.clear();
    const QString recording = trial::recording();
    if (m_folder.isEmpty())
        m_trialProblem = QStringLiteral("There is no speech model to try: %1 cannot be used. %2")
                             .arg(m_choice.value, m_currentProblem);
    else if (recording.isEmpty())
        m_trialProblem = QStringLiteral("The recording to try it on is missing; reinstall "
                                        "Murmurline to get it back.");
    if (!m_trialProblem.isEmpty()) {
        emit trialChanged();
        return;
    }
    m_trying = true;
    emit trialChanged();

    // The model is loaded for each trial and let go after it: kept, it would hold hundreds of
    // megabytes beside the one listening uses. The thread reads nothing of this object; it hands
    // its result over through the event loop. The object stops and joins it before it goes, and
    // its pending result goes with it.
    m_trial = std::jthread([this, folder = m_folder, recording](std::stop_token stop) {
        Trial done;
        QElapsedTimer timer;
        const Outcome<QVector<qint16>> sound = trial::read(recording);
        if (!sound)
            done.problem = sound.failure().description;
        std::shared_ptr<const WhisperModel> loaded;
        if (sound) {
            timer.start();
            Outcome<std::shared_ptr<const WhisperModel>> model = WhisperModel::load(folder);
            done.loading = double(timer.nsecsElapsed()) / 1e9;
            if (model)
                loaded = std::move(model).value();
            else
                done.problem = QStringLiteral("The model in %1 could not be loaded: %2")
                                   .arg(folder, model.failure().description);
        }
        if (loaded && !stop.stop_requested()) {
            done.sound = double(sound.value().size()) / 16000;
            timer.start();
            const WhisperResult heard = loaded->transcribe(sound.value(), stop);
            done.decoding = double(timer.nsecsElapsed()) / 1e9;
            done.text = heard.text.trimmed();
            done.dropped = heard.dropped;
        }
        if (stop.stop_requested())
            return;
        QMetaObject::invokeMethod(
            this, [this, done = std::move(done)] { finish(done); }, Qt::QueuedConnection);
    });
}

void SpeechModels::finish(const Trial& trial)
{
    m_trying = false;
    m_trialProblem = trial.problem;
    if (trial.problem.isEmpty()) {
        m_trialText = trial.text.isEmpty() || trial.dropped
                          ? QStringLiteral("It heard no speech in the recording.")
                          : QStringLiteral("Heard: \u201c%1\u201d").arg(trial.text);
        m_trialTiming =
            QStringLiteral("%1 s of speech took %2 to decode on this computer, after %3 to load "
                           "the model.")
                .arg(trial.sound, 0, 'f', 1)
                .arg(seconds(trial.decoding), seconds(trial.loading));
    }
    emit trialChanged();
}

QVariantList SpeechModels::models() const
{
    QVariantList list;
    const QString cache = root();
    for (const Offered& model : offered()) {
        const QString name = QString::fromUtf16(model.name);
        const qint64 size = m_listed.value(name, model.size);
        const bool installed = hub::locate(name, cache, m_settings.environment).ok();
        const bool inUse = name == m_choice.value;
        const qint64 held = installed ? 0 : kept(hub::repositoryFolder(cache, name));
        const QString state = inUse && installed ? QStringLiteral("in use")
                              : inUse            ? QStringLiteral("chosen, not downloaded yet")
                              : installed        ? QStringLiteral("on this computer")
                              : held > 0 ? QStringLiteral("%1 kept, resumes").arg(hub::bytes(held))
                                         : QStringLiteral("not downloaded");
        list << QVariantMap{
            {QStringLiteral("name"), name},
            {QStringLiteral("label"), QString::fromUtf16(model.label)},
            {QStringLiteral("size"), double(size)},
            {QStringLiteral("sizeText"), hub::bytes(size)},
            {QStringLiteral("installed"), installed},
            {QStringLiteral("inUse"), inUse},
            {QStringLiteral("kept"), double(held)},
            {QStringLiteral("state"), state},
            {QStringLiteral("usable"), installed && !inUse && fixed().isEmpty()},
            {QStringLiteral("fetchable"), !installed && !downloading()},
        };
    }
    return list;
}

void SpeechModels::setMessage(const QString& problem, const QString& note)
{
    m_problem = problem;
    m_note = note;
    emit messageChanged();
}

void SpeechModels::download(const QString& name)
{
    if (downloading()) {
        setMessage(QStringLiteral("%1 is downloading; wait for it or cancel it first.")
                       .arg(m_downloadName),
                   {});
        return;
    }
    if (const QString problem = hub::nameProblem(name); !problem.isEmpty()) {
        setMessage(problem, {});
        return;
    }
    // Before any connection: the sizes known so far tell whether it can fit at all.
    const QString cache = root();
    qint64 size = m_listed.value(name, 0);
    for (const Offered& model : offered())
        if (size == 0 && QString::fromUtf16(model.name) == name)
            size = model.size;
    const qint64 needed = size - kept(hub::repositoryFolder(cache, name));
    const qint64 free = freeSpace(cache);
    if (size > 0 && free >= 0 && free < needed) {
        setMessage(QStringLiteral("There is not enough free space for %1: it needs %2, and %3 are "
                                  "free in %4. Free some space, or set HF_HUB_CACHE to a folder "
                                  "on a larger disk.")
                       .arg(name, hub::bytes(needed), hub::bytes(free), cache),
                   {});
        return;
    }

    // The download may end inside one of its network replies' signals, and the downloader owns
    // them: it goes once the event loop is back.
    const std::shared_ptr<hub::Downloader> downloader(
        new hub::Downloader, [](hub::Downloader* gone) { gone->deleteLater(); });
    connect(downloader.get(), &hub::Downloader::progressed, this,
            [this, name](const hub::Progress& progress) {
                m_listed.insert(name, progress.total);
                show(progress);
            });
    m_downloadName = name;
    m_fraction = 0;
    m_progressText = QStringLiteral("Asking the hub for %1\u2026").arg(name);
    m_cancellation = std::make_shared<Cancellation>();
    setMessage({}, {});
    emit downloadChanged();
    emit modelsChanged();
    run(name, downloader, m_cancellation, m_alive);
}

void SpeechModels::show(const hub::Progress& progress)
{
    m_fraction = progress.total > 0 ? double(progress.done) / double(progress.total) : 0;
    m_progressText =
        QStringLiteral("%1 of %2").arg(hub::bytes(progress.done), hub::bytes(progress.total));
    if (progress.left >= 0)
        m_progressText += QStringLiteral(", %1 left").arg(hub::duration(progress.left));
    emit downloadChanged();
}

QCoro::Task<> SpeechModels::run(QString name, std::shared_ptr<hub::Downloader> downloader,
                                std::shared_ptr<Cancellation> cancellation,
                                std::shared_ptr<bool> alive)
{
    const Outcome<QUrl> base = hub::endpoint(m_settings.environment);
    Outcome<QString> done = base.ok() ? Outcome<QString>(QString()) : base.failure();
    if (base) {
        // Named, not temporaries: GCC 12 mishandles temporaries in a co_await's operand.
        const hub::Downloader::Settings request{name, root(), base.value()};
        done = co_await downloader->download(request, cancellation);
    }
    // The downloader lives until here, held by this frame, whatever happened to this object.
    if (!*alive)
        co_return;
    m_downloadName.clear();
    m_fraction = 0;
    m_progressText.clear();
    m_cancellation.reset();
    emit downloadChanged();
    if (!done) {
        if (cancellation->cancelled())
            setMessage({}, QStringLiteral("The download of %1 was cancelled. What arrived is "
                                          "kept; Download resumes it.")
                               .arg(name));
        else
            setMessage(done.failure().description, {});
        refresh();
        co_return;
    }
    setMessage({}, QStringLiteral("%1 is downloaded and checked.").arg(name));
    // The model chosen may be the one that just arrived.
    refresh();
}

void SpeechModels::cancel()
{
    // The download ends inside the cancellation's own signal and lets go of it there; this copy
    // keeps it alive until the signal is done.
    if (const std::shared_ptr<Cancellation> cancellation = m_cancellation)
        cancellation->cancel();
}

bool SpeechModels::use(const QString& value)
{
    const QString wanted = value.trimmed();
    if (const QString why = fixed(); !why.isEmpty()) {
        setMessage(why, {});
        return false;
    }
    const Outcome<hub::Located> found = hub::locate(wanted, root(), m_settings.environment);
    if (!found) {
        setMessage(found.failure().description, {});
        return false;
    }
    // A folder is kept as its full path, so that it means the same from anywhere.
    const QString saved = hub::isFolder(wanted) ? found.value().folder : wanted;
    if (!hub::storeSpeechModel(m_file, saved)) {
        setMessage(m_file.problem(), {});
        return false;
    }
    setMessage({}, QStringLiteral("Murmurline now uses %1.").arg(saved));
    refresh();
    return true;
}

bool SpeechModels::useFolder(const QString& path)
{
    const QString folder = path.trimmed();
    if (!folder.startsWith(u'/') && folder != u'~' && !folder.startsWith(QStringLiteral("~/"))) {
        setMessage(QStringLiteral("Give the model folder's full path, starting with / or ~/."), {});
        return false;
    }
    return use(folder);
}

bool SpeechModels::useFolderUrl(const QUrl& folder)
{
    if (!folder.isLocalFile()) {
        setMessage(QStringLiteral("Choose a folder on this computer."), {});
        return false;
    }
    return useFolder(folder.toLocalFile());
}
