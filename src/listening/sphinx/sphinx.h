#pragma once

#include "listening/speech.h"
#include "listening/sphinx/modelfiles.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// Error codes of the PocketSphinx backend.
enum SphinxError : int {
    noSpeech = noSpeechCode, // an utterance without words, or no utterance before the audio ended
    modelFailed = 1201,
    startFailed = 1202,
    processFailed = 1203,
    endFailed = 1204,
};

class SphinxDecoder;
class SphinxPreloader;

// A recognizer for one locale, backed by one PocketSphinx decoder that is loaded once, on the
// first availability question or task, and shared by all tasks of this recognizer in turn.
// With a `preloader`, that first question takes a decoder loaded ahead of time when there is one
// (and waits for one still loading) instead of loading the model itself.
class SphinxRecognizer : public Recognizer {
public:
    SphinxRecognizer(QString locale, SphinxModel model,
                     std::weak_ptr<SphinxPreloader> preloader = {});
    ~SphinxRecognizer() override;

    QString locale() const override { return m_locale; }
    bool supportsOnDeviceRecognition() const override { return true; }
    // Loads the model on the first call; true when it loaded.
    bool isAvailable() const override;
    // Decodes the request's audio on a worker thread until the end of one utterance.
    std::shared_ptr<RecognitionTask> recognize(std::shared_ptr<Request> request,
                                               ResultHandler handler) override;

    const SphinxModel& model() const { return m_model; }
    // Why the model did not load; empty while it has not been tried or when it loaded.
    QString loadError() const;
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
// Loading a model takes a good part of a second, and the recognizer choice asks for it on the main
// thread, so decoders are loaded ahead of time on a thread of their own: from the first
// authorization on (the first step of listening, so nothing is loaded for a user who never
// listens), one spare per installed locale, loaded again whenever a recognizer has taken it.
// Authorization answers once those loads are done. Once recognizers have taken decoders, only
// their locales are kept loaded. A spare goes to one recognizer only.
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

    // Linux has no speech permission: always authorized, answered on the main thread once the
    // decoders loading ahead of time are ready.
    QCoro::Task<Authorization> authorize() override;
    std::shared_ptr<Recognizer> recognizer(const QString& locale) override;

    // The installed model of a locale, or none.
    std::optional<SphinxModel> model(const QString& locale) const;
    // The locales that have a model, named as recognizer() takes them ("en-GB").
    QStringList installed() const;

    // Whether a decoder loaded ahead of time is waiting for the locale's next recognizer.
    bool preloaded(const QString& locale) const;
    // Models loaded for this service's recognizers so far, failed loads included.
    struct Loads {
        int ahead = 0;    // on the loading thread
        int onDemand = 0; // by a recognizer that found no decoder loaded ahead of time
    };
    Loads loads() const;

private:
    QStringList m_folders;
    std::shared_ptr<SphinxPreloader> m_preloader;
};
