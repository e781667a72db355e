#pragma once

#include "listening/speech.h"

#include <QObject>
#include <QStringList>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// A recognition task whose results and errors the test injects. report() may be called from any
// thread, also after cancel(): the handler is always called, as a real recognizer may do.
class ScriptedTask : public RecognitionTask {
public:
    ScriptedTask(std::shared_ptr<Request> request, ResultHandler handler);

    void cancel() override { ++m_cancels; }

    int cancels() const { return m_cancels; }
    bool cancelled() const { return m_cancels > 0; }
    // The request the task was started with (shared with the Listener while it holds it).
    std::shared_ptr<Request> request() const { return m_request; }

    // Calls the result handler as the recognizer's own thread would.
    void report(std::optional<Recognition> result, std::optional<SpeechFailure> error = {});
    // Shorthands: a non-final result, a final result, an error alone.
    void partial(const QString& text) { report(Recognition{text, false}); }
    void complete(const QString& text) { report(Recognition{text, true}); }
    void fail(SpeechError kind, const QString& description = QStringLiteral("Recognition failed."))
    {
        report(std::nullopt, SpeechFailure{kind, description});
    }

private:
    std::shared_ptr<Request> m_request;
    ResultHandler m_handler;
    std::atomic<int> m_cancels{0};
};

// A recognizer for one locale with scripted availability. It records every task started on it.
// Use from the main thread (tasks may report from anywhere).
class ScriptedRecognizer : public Recognizer {
public:
    ScriptedRecognizer(QString locale, bool available);

    // Read by isAvailable(); may be changed at any time.
    bool available = true;
    // How often it was asked.
    mutable int availabilityQueries = 0;

    QString locale() const override { return m_locale; }
    bool isAvailable() const override;
    std::shared_ptr<RecognitionTask> recognize(std::shared_ptr<Request> request,
                                               ResultHandler handler) override;

    // Every task started, in order.
    const std::vector<std::shared_ptr<ScriptedTask>>& tasks() const { return m_tasks; }
    // The latest task, or none.
    std::shared_ptr<ScriptedTask> last() const;

private:
    QString m_locale;
    std::vector<std::shared_ptr<ScriptedTask>> m_tasks;
};

// A speech service with scripted preparation and recognizers.
//
// Preparation: prepare() ends asynchronously on the main thread, or, with `hold` set, stays
// pending until release() is called. Recognizers: add() one per locale; recognizer() returns it
// (the same object every time) or none for locales that were not added.
class ScriptedSpeech : public QObject, public Speech {
    Q_OBJECT
public:
    using QObject::QObject;

    bool hold = false;
    // How often prepare() was called, and the locales asked of recognizer(), in order.
    int preparations = 0;
    QStringList asked;

    QCoro::Task<> prepare() override;
    std::shared_ptr<Recognizer> recognizer(const QString& locale) override;

    std::shared_ptr<ScriptedRecognizer> add(const QString& locale, bool available = true);
    std::shared_ptr<ScriptedRecognizer> find(const QString& locale) const;

    // Whether a prepare() call is waiting for release().
    bool pending() const { return m_pending > 0; }
    // Ends every pending prepare() call, on the calling (main) thread.
    void release();

signals:
    void released();

private:
    std::map<QString, std::shared_ptr<ScriptedRecognizer>> m_recognizers;
    int m_pending = 0;
};
