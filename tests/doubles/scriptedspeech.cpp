/*
 * Speech recognition without audio or a decoder: a recognizer hands out tasks that keep the
 * caller's handler, and nothing is recognized until a test calls report() on one. The service
 * finds recognizers by locale and returns the very object that was added, so a test can inspect
 * the tasks started on it. Preparation suspends its caller in both modes, until a zero timer fires
 * or until release().
 */
#include "doubles/scriptedspeech.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <chrono>

ScriptedTask::ScriptedTask(std::shared_ptr<Request> request, ResultHandler handler)
    : m_request(std::move(request)), m_handler(std::move(handler))
{
}

void ScriptedTask::report(std::optional<Recognition> result, std::optional<SpeechFailure> error)
{
    m_handler(std::move(result), std::move(error));
}

ScriptedRecognizer::ScriptedRecognizer(QString locale, bool available)
    : available(available), m_locale(std::move(locale))
{
}

bool ScriptedRecognizer::isAvailable() const
{
    ++availabilityQueries;
    return available;
}

std::shared_ptr<RecognitionTask> ScriptedRecognizer::recognize(std::shared_ptr<Request> request,
                                                               ResultHandler handler)
{
    auto task = std::make_shared<ScriptedTask>(std::move(request), std::move(handler));
    m_tasks.push_back(task);
    return task;
}

std::shared_ptr<ScriptedTask> ScriptedRecognizer::last() const
{
    return m_tasks.empty() ? nullptr : m_tasks.back();
}

QCoro::Task<> ScriptedSpeech::prepare()
{
    ++preparations;
    if (!hold) {
        // Never end synchronously: the caller must see a real suspension.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        co_return;
    }
    // Counted before suspending, so pending() is already true when the caller regains control.
    ++m_pending;
    co_await qCoro(this, &ScriptedSpeech::released);
}

std::shared_ptr<Recognizer> ScriptedSpeech::recognizer(const QString& locale)
{
    asked.append(locale);
    return find(locale);
}

std::shared_ptr<ScriptedRecognizer> ScriptedSpeech::add(const QString& locale, bool available)
{
    auto recognizer = std::make_shared<ScriptedRecognizer>(locale, available);
    // Adding a locale again replaces its recognizer for later lookups.
    m_recognizers[locale] = recognizer;
    return recognizer;
}

std::shared_ptr<ScriptedRecognizer> ScriptedSpeech::find(const QString& locale) const
{
    const auto found = m_recognizers.find(locale);
    return found == m_recognizers.end() ? nullptr : found->second;
}

void ScriptedSpeech::release()
{
    // Zeroed first, so that a prepare() started by a resumed caller with `hold` still set is
    // counted afresh.
    m_pending = 0;
    emit released();
}
