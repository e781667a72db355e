/*
 * Builds a real window on real session objects over a scripted capture, each layer made from the
 * ones before it. close() resets them in exactly the reverse order, so nothing outlives what it
 * was built on, and open() begins with it so that one instance can be opened repeatedly.
 */
#include "speechdesk.h"

#include "desk/desk.h"

#include <QTest>
#include <utility>

bool SpeechDesk::open(SettingsFile& file, SpeechModels::Settings speaking, const QString& home,
                      const QString& hubFolder)
{
    close();
    LocalModel::Settings settings;
    // No server answers here; the speech section does not need one.
    settings.url = QStringLiteral("http://127.0.0.1:9/v1");
    m_model = std::make_unique<LocalModel>(settings);
    m_capture = std::make_unique<ScriptedCapture>();
    m_coach = std::make_unique<Coach>(*m_model, *m_capture, nullptr);
    m_settings = std::make_unique<ModelSettings>(*m_model, file);
    // These replace entries of the same name that the caller passed, and must be in place before
    // `speaking` is moved into SpeechModels.
    speaking.environment.insert(QStringLiteral("HOME"), home);
    speaking.environment.insert(QStringLiteral("HF_HUB_CACHE"), hubFolder);
    m_speech = std::make_unique<SpeechModels>(std::move(speaking), file);
    m_settings->setSpeech(m_speech.get());
    m_engine = std::make_unique<QQmlEngine>();
    m_window = desk::create(*m_engine, *m_coach, m_settings.get());
    if (!m_window)
        return false;
    m_window->show();
    return QTest::qWaitForWindowExposed(m_window.get());
}

void SpeechDesk::close()
{
    m_window.reset();
    m_engine.reset();
    m_speech.reset();
    m_settings.reset();
    m_coach.reset();
    m_capture.reset();
    m_model.reset();
}
