#pragma once

#include "listening/speech.h"
#include "listening/sphinx/loads.h"
#include "listening/sphinx/modelfiles.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class SphinxDecoder;
class SphinxPreloader;

// A recognizer for one locale, backed by the PocketSphinx decoder of its model: the one that the
// Sphinx service keeps for that model and shares with every recognizer of it, or without one a
// decoder of its own. The model is loaded once, ahead of time or on the first availability
// question or task (which waits for a load under way), and the decoder serves task after task.
class SphinxRecognizer : public Recognizer {
public:
    SphinxRecognizer(QString locale, SphinxModel model,
                     std::shared_ptr<SphinxDecoder> decoder = {});
    ~SphinxRecognizer() override;

    QString locale() const override { return m_locale; }
    // Loads the model on the first call; true when it loaded.
    bool isAvailable() const override;
    // Decodes the request's audio on a worker thread until the end of one utterance.
    std::shared_ptr<RecognitionTask> recognize(std::shared_ptr<Request> request,
                                               ResultHandler handler) override;

    const SphinxModel& model() const { return m_model; }
    // Why the model did not load; empty while it has not been tried or when it loaded.
    QString loadError() const;
    // Why the client-call language model is not in use although the model names one; empty
    // while the model has not loaded, and when it is in use.
    QString languageNotice() const;
    // The dictionary's pronunciation of a word, or empty. Waits for a running task's turn.
    QString pronunciation(const QString& word) const;
    // Tells loaded decoders apart: 0 before the model loaded or when it did not.
    quintptr decoderId() const;

private:
    QString m_locale;
    SphinxModel m_model;
    std::shared_ptr<SphinxDecoder> m_decoder;
};

// On-device speech recognition with CMU PocketSphinx.
//
// A locale has a recognizer when its model is installed: "en-US" is Debian's pocketsphinx-en-us
// model; further models are looked for in `folders`, each holding one folder per locale (named
// "en-GB" or "en-gb") laid out as Debian's: an acoustic model folder, a language model and a
// dictionary. Those folders are searched before the built-in model.
//
// Loading a model takes a good part of a second and holds about 90 MB, so the service keeps one
// decoder per model, shared by all its recognizers and reused by every task and session, and
// loads it ahead of time on a thread of its own: from the first preparation on (the first step
// of listening, so nothing is loaded for a user who never listens), each installed locale's
// model, and once recognizers have used decoders, only theirs. Preparation ends once those
// loads are done; a model is loaded again only when its files change.
class Sphinx : public Speech {
public:
    explicit Sphinx(QStringList folders = foldersFromEnvironment());
    // Waits for a model still loading ahead of time.
    ~Sphinx() override;

    Sphinx(const Sphinx&) = delete;
    Sphinx& operator=(const Sphinx&) = delete;

    // The colon-separated folders in MURMURLINE_SPEECH_MODELS.
    static QStringList foldersFromEnvironment();
    // Where Debian installs its models.
    static QString systemFolder();

    // Starts loading the models ahead of time and resumes on the main thread once they are ready.
    QCoro::Task<> prepare() override;
    std::shared_ptr<Recognizer> recognizer(const QString& locale) override;

    // The installed model of a locale, or none.
    std::optional<SphinxModel> model(const QString& locale) const;
    // The locales that have a model, named as recognizer() takes them ("en-GB").
    QStringList installed() const;

    // Whether the locale's model has loaded and is kept for its recognizers.
    bool preloaded(const QString& locale) const;
    using Loads = SphinxLoads;
    Loads loads() const;

private:
    QStringList m_folders;
    std::shared_ptr<SphinxPreloader> m_preloader;
};
