#pragma once

#include "base/cancellation.h"
#include "base/settingsfile.h"
#include "listening/hub/choice.h"

#include <QCoroTask>
#include <QObject>
#include <QProcessEnvironment>
#include <QUrl>
#include <QVariantList>
#include <functional>
#include <memory>
#include <thread>

namespace hub {
class Downloader;
struct Progress;
} // namespace hub

// The speech section of Model Settings: the Whisper models Murmurline offers with their download
// sizes and whether each is in the cache, the one in use, a download with its progress that can
// be cancelled and resumes later, a folder of the user's own, and saving the choice in the
// settings file ("speech/model"). Nothing goes off this computer until Download is clicked.
class SpeechModels : public QObject {
    Q_OBJECT
    // One map per offered model: name ("openai/whisper-tiny"), label ("Whisper tiny"), size and
    // sizeText (the whole download), installed, inUse, kept (bytes of an earlier download that
    // the next one resumes), state (those in words: "in use", "not downloaded"), and whether
    // it can be used (usable) or downloaded (fetchable) now.
    Q_PROPERTY(QVariantList models READ models NOTIFY modelsChanged)
    // The model in use, a name or a folder, and why it cannot be used yet (empty when it can).
    Q_PROPERTY(QString current READ current NOTIFY modelsChanged)
    Q_PROPERTY(QString currentProblem READ currentProblem NOTIFY modelsChanged)
    // Why the choice cannot be changed here ("Set by --speech-model on the command line; …").
    Q_PROPERTY(QString fixed READ fixed CONSTANT)
    Q_PROPERTY(bool downloading READ downloading NOTIFY downloadChanged)
    Q_PROPERTY(QString downloadName READ downloadName NOTIFY downloadChanged)
    // 0 to 1, and "45.2 MB of 155.1 MB, 12 s left".
    Q_PROPERTY(double fraction READ fraction NOTIFY downloadChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY downloadChanged)
    // What the latest action came to: a problem to show in orange, or a plain note.
    Q_PROPERTY(QString problem READ problem NOTIFY messageChanged)
    Q_PROPERTY(QString note READ note NOTIFY messageChanged)
    // Trying the model in use on the built-in recording, which says `trialWords`: while it runs,
    // what it heard and how long that took, or why it could not.
    Q_PROPERTY(QString trialWords READ trialWords CONSTANT)
    Q_PROPERTY(bool trying READ trying NOTIFY trialChanged)
    Q_PROPERTY(QString trialText READ trialText NOTIFY trialChanged)
    Q_PROPERTY(QString trialTiming READ trialTiming NOTIFY trialChanged)
    Q_PROPERTY(QString trialProblem READ trialProblem NOTIFY trialChanged)
    // Whether the window offers the model to a user who has none and has not turned the offer
    // down, and the offer in words.
    Q_PROPERTY(bool offering READ offering NOTIFY offerChanged)
    Q_PROPERTY(QString offer READ offer NOTIFY offerChanged)
    Q_PROPERTY(QString offerAction READ offerAction NOTIFY offerChanged)

public:
    struct Settings {
        // From the command line or the environment; the default origin leaves it to the setting.
        hub::SpeechModelChoice given;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Bytes free on the file system that holds the folder; the system's own figure unless set.
        std::function<qint64(const QString&)> freeSpace;
    };

    // The models offered, with their download sizes as the hub lists them (the nine files
    // Murmurline fetches), used until a listing gives the current figure.
    struct Offered {
        const char16_t* name;
        const char16_t* label;
        qint64 size;
        // Words in 100 it got wrong on the recorded prompts and readings of the accuracy
        // benchmark ("3 to 7"), where that was measured.
        const char16_t* errors = nullptr;
    };
    static const QList<Offered>& offered();
    // A model's name for the footer: "Whisper tiny" for one offered here, else the hub name or
    // the folder's own name after "Whisper".
    static QString label(const QString& model);

    SpeechModels(Settings settings, SettingsFile& file, QObject* parent = nullptr);
    ~SpeechModels() override;

    QVariantList models() const;
    QString current() const { return m_choice.value; }
    QString currentProblem() const { return m_currentProblem; }
    QString fixed() const;
    bool downloading() const { return !m_downloadName.isEmpty(); }
    QString downloadName() const { return m_downloadName; }
    double fraction() const { return m_fraction; }
    QString progressText() const { return m_progressText; }
    QString problem() const { return m_problem; }
    QString note() const { return m_note; }
    // The folder of the model in use, empty while it is not found.
    QString folder() const { return m_folder; }
    QString trialWords() const;
    bool trying() const { return m_trying; }
    QString trialText() const { return m_trialText; }
    QString trialTiming() const { return m_trialTiming; }
    QString trialProblem() const { return m_trialProblem; }
    bool offering() const { return m_offering; }
    QString offer() const;
    QString offerAction() const;

    // Looks at the cache again.
    Q_INVOKABLE void refresh();
    // Fetches the model from the hub, after checking the free space; one download at a time.
    Q_INVOKABLE void download(const QString& name);
    // Stops the download; what arrived is kept for the next one.
    Q_INVOKABLE void cancel();
    // Uses and saves the model (a name in the cache, or a folder in the transformers layout);
    // false, with `problem` set, when it cannot be used or saved.
    Q_INVOKABLE bool use(const QString& value);
    // The same for a folder the user names by its full path ("/…" or "~/…").
    Q_INVOKABLE bool useFolder(const QString& path);
    // The same for a folder picked in the file dialog.
    Q_INVOKABLE bool useFolderUrl(const QUrl& folder);
    // Decodes the built-in recording with the model in use, on a thread of its own; one at a
    // time.
    Q_INVOKABLE void tryModel();
    // The offer taken: the model chosen is downloaded. Either way the offer is not made again.
    Q_INVOKABLE void acceptOffer();
    Q_INVOKABLE void dismissOffer();

signals:
    void modelsChanged();
    void downloadChanged();
    void messageChanged();
    // The model in use is now the one in this folder; listening takes it at its next utterance.
    void chosen(const QString& folder);
    void trialChanged();
    void offerChanged();

private:
    QCoro::Task<> run(QString name, std::shared_ptr<hub::Downloader> downloader,
                      std::shared_ptr<Cancellation> cancellation, std::shared_ptr<bool> alive);
    void show(const hub::Progress& progress);
    void setMessage(const QString& problem, const QString& note);
    QString root() const;
    qint64 freeSpace(const QString& folder) const;
    struct Trial;
    void finish(const Trial& trial);
    void remember();

    Settings m_settings;
    SettingsFile& m_file;
    hub::SpeechModelChoice m_choice;
    QString m_folder;
    QString m_currentProblem;
    // Sizes from the latest listing of each model, by name.
    QHash<QString, qint64> m_listed;
    QString m_downloadName;
    double m_fraction = 0;
    QString m_progressText;
    QString m_problem;
    QString m_note;
    std::shared_ptr<Cancellation> m_cancellation;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_trying = false;
    QString m_trialText;
    QString m_trialTiming;
    QString m_trialProblem;
    bool m_offering = false;
    // Last, so that it is stopped and joined before anything it reports to goes.
    std::jthread m_trial;
};
