#pragma once

#include "listening/speech.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// The files of one installed PocketSphinx model.
struct SphinxModel {
    QString acoustic;   // folder holding mdef, means, variances, ...
    QString language;   // n-gram language model (.lm.bin, .lm or .lm.DMP)
    QString dictionary; // pronunciation dictionary (.dict or .dic)
};

// Error codes of the PocketSphinx backend.
enum SphinxError : int {
    noSpeech = 1110, // an utterance without words, or no utterance before the audio ended
    modelFailed = 1201,
    startFailed = 1202,
    processFailed = 1203,
    endFailed = 1204,
};

class SphinxDecoder;

// A recognizer for one locale, backed by one PocketSphinx decoder that is loaded once, on the
// first availability question or task, and shared by all tasks of this recognizer in turn.
class SphinxRecognizer : public Recognizer {
public:
    SphinxRecognizer(QString locale, SphinxModel model);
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
class Sphinx : public Speech {
public:
    explicit Sphinx(QStringList folders = foldersFromEnvironment());

    // The colon-separated folders in MURMURLINE_SPEECH_MODELS.
    static QStringList foldersFromEnvironment();
    // Where Debian installs its models.
    static QString systemFolder();

    // Linux has no speech permission: always authorized, answered on the main thread.
    QCoro::Task<Authorization> authorize() override;
    std::shared_ptr<Recognizer> recognizer(const QString& locale) override;

    // The installed model of a locale, or none.
    std::optional<SphinxModel> model(const QString& locale) const;

private:
    QStringList m_folders;
};
