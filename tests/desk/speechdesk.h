#pragma once

#include "coaching/localmodel.h"
#include "doubles/scriptedcapture.h"
#include "session/coach.h"
#include "session/modelsettings.h"
#include "session/speechmodels.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QString>
#include <memory>

class SettingsFile;

// The real window with Model Settings and its speech section, on the test's settings file, with
// no model server answering and nothing playing: what the speech tests open and close again.
class SpeechDesk {
public:
    ~SpeechDesk() { close(); }

    // Opens the window with the speech models of `speaking`, HOME and HF_HUB_CACHE set to
    // `home` and `hubFolder`; false when it did not show.
    bool open(SettingsFile& file, SpeechModels::Settings speaking, const QString& home,
              const QString& hubFolder);
    // Closes the window and lets everything go, the window first.
    void close();

    QQuickWindow* window() const { return m_window.get(); }
    SpeechModels* speech() const { return m_speech.get(); }

private:
    std::unique_ptr<LocalModel> m_model;
    std::unique_ptr<ScriptedCapture> m_capture;
    std::unique_ptr<Coach> m_coach;
    std::unique_ptr<ModelSettings> m_settings;
    std::unique_ptr<SpeechModels> m_speech;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
};
