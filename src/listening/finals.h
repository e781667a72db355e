#pragma once

#include "base/outcome.h"
#include "listening/speech.h"

#include <QObject>
#include <QString>
#include <QVector>
#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

// A model that hears an utterance again for its final text.
class Transcriber {
public:
    virtual ~Transcriber() = default;

    struct Heard {
        QString text;
        // The model itself found no speech in the audio.
        bool dropped = false;
    };
    // Runs on the finals' worker thread; gives up soon after `stop` is requested.
    virtual Outcome<Heard> transcribe(const QVector<qint16>& samples,
                                      std::stop_token stop) const = 0;
};

// Loads a model folder; runs on the finals' worker thread.
using TranscriberLoader =
    std::function<Outcome<std::shared_ptr<const Transcriber>>(const QString& folder)>;

// The final texts of every listening session in the process, heard again by one model on one
// worker thread: the model chosen last is loaded there once, before the first utterance that
// needs it, and shared by every session; a new choice takes effect from the next utterance.
// Without a model, or when it does not load, each utterance keeps the text the live recognizer
// gave it. Lives on the main thread; its recognizers' tasks hand it their finals from theirs.
class Finals : public QObject {
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;
    // The least time from the last partial result to the final heard again. The session coaches
    // the live words once they have not changed for 0.85 s, and a final that differs from them
    // (Whisper's always does) starts that wait again: coming sooner, it would put off the first
    // cards by another 0.85 s instead of following them. Audio fed faster than it plays (the
    // benchmarks) has no use for it.
    static constexpr std::chrono::milliseconds settle{900};
    void setSettle(std::chrono::milliseconds wait);

    explicit Finals(TranscriberLoader loader, QObject* parent = nullptr);
    // Stops the worker: an utterance being heard is given up, and those waiting are dropped.
    ~Finals() override;

    // The model folder from the next utterance on; an empty folder means none, and `why` says
    // why there is none ("openai/whisper-tiny is not downloaded"); `label` names the model for
    // the user ("Whisper tiny").
    void choose(const QString& folder, const QString& why = {}, const QString& label = {});
    // Loads the chosen model now, so that the first utterance does not wait for it.
    void prepare();

    // Why final texts come from the live recognizer alone, for the user; empty while a model is
    // chosen and has not failed to load.
    QString notice() const { return m_notice; }
    // The chosen model's name for the user while no notice stands, else empty.
    QString label() const { return m_notice.isEmpty() ? m_label : QString(); }

    // Time spent hearing and the audio heard, for the benchmarks.
    struct Totals {
        double seconds = 0;
        double audioSeconds = 0;
        int heard = 0;
        int dropped = 0;
        int failed = 0;
        // Models loaded, those that failed included.
        int loads = 0;
    };
    Totals totals() const;

    class Core;

signals:
    void noticeChanged();

private:
    friend class FinalsRecognizer;
    void tell(const QString& notice);

    std::shared_ptr<Core> m_core;
    QString m_notice;
    QString m_label;
};

// A recognizer whose final results are heard again by the finals' model: the wrapped recognizer
// gives the partial results and the end of each utterance, and its final text stands in when
// there is no model.
class FinalsRecognizer : public Recognizer {
public:
    FinalsRecognizer(std::shared_ptr<Recognizer> live, Finals& finals);

    QString locale() const override { return m_live->locale(); }
    bool isAvailable() const override { return m_live->isAvailable(); }
    std::shared_ptr<RecognitionTask> recognize(std::shared_ptr<Request> request,
                                               ResultHandler handler) override;

    const std::shared_ptr<Recognizer>& live() const { return m_live; }

private:
    std::shared_ptr<Recognizer> m_live;
    std::weak_ptr<Finals::Core> m_core;
};

// A speech service whose recognizers are those of `live`, their finals heard again by `finals`.
class FinalsSpeech : public Speech {
public:
    FinalsSpeech(Speech& live, Finals& finals) : m_live(live), m_finals(finals) {}

    QCoro::Task<> prepare() override;
    std::shared_ptr<Recognizer> recognizer(const QString& locale) override;

private:
    Speech& m_live;
    Finals& m_finals;
};
