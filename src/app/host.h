#pragma once

#include "base/settingsfile.h"

#include <QObject>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QStringList>
#include <QTimer>
#include <memory>

class Coach;
class ModelSettings;

// Hands the application's life to its one window: builds the window with its menus and the
// Desk, keeps the frame from one run to the next, ties the end of the window to the end of the
// program, and carries the smoke run.
class Host : public QObject {
    Q_OBJECT
public:
    // Where the frame is saved between runs.
    static constexpr const char* frameKey = "MurmurlineDesk";

    // `settings`, when given, is what the window's settings view edits.
    explicit Host(Coach& coach, ModelSettings* settings = nullptr, QObject* parent = nullptr);
    ~Host() override;

    // Builds the window and brings it to the front; with `smoke`, coaches practice question 0
    // and quits after 6 s with a one-line report. A notice, when given, shows once in the
    // window's error line. False when the window could not be built.
    bool launch(bool smoke, const QString& notice = {});

    // Brings the window forward, back from the task bar if it was minimised; for a later launch,
    // with the startup id the launcher gave it (empty when none).
    void present(const QString& startupId = {});

    QQuickWindow* window() const { return m_window.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void restore();
    // Keeps the window within the available area of the screen it is on, moving it in as well
    // with `move`; a screen too small for the usual minimum size lowers it.
    void fit(bool move);
    // Fits the window to a screen it has moved to, and again whenever that screen's area changes.
    void follow(QScreen* screen);
    // Saves the frame once the window has been still for a moment, and at once when it closes.
    void save();
    void saveNow();
    void smoke();

    Coach& m_coach;
    ModelSettings* m_modelSettings;
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    SettingsFile m_settings;
    // A drag moves the window dozens of times a second, and every save writes and syncs a file.
    QTimer m_saving;
    // The smallest the window may be on a screen that holds it, menu bar included, as the Desk
    // first asked.
    QSize m_minimum;
    // Whether the window has been fitted with its window manager's frame.
    bool m_framed = false;
    QMetaObject::Connection m_screenWatch;
};

// Starts the desktop application with its one window, as the command line asks, and runs it
// until it quits.
int runDesktop(int& argc, char** argv);
