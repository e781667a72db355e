#pragma once

#include "base/outcome.h"
#include "listening/capture.h"
#include "session/applist.h"
#include "session/discovery.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <optional>

// Choosing the meeting application: lists the applications that play sound, preselects one, and
// while open follows those that start and stop playing. Its AppList is the one store of the
// applications and of the selection.
//
// A selection never moves to another application by itself: when the selected application
// stops playing, the selection becomes empty, so that starting needs a new choice. Only a
// picker that has had nothing to select since it opened preselects what starts playing.
class Picker : public QObject {
    Q_OBJECT
public:
    // How often the open picker lists again.
    static constexpr std::chrono::milliseconds follow{2000};

    explicit Picker(Capture& capture, QObject* parent = nullptr);

    AppList* apps() { return &m_apps; }
    const AppList& list() const { return m_apps; }
    // The audio server of the last successful listing.
    std::optional<AudioServer> server() const { return m_server; }

    // Lists the playing applications and preselects one: the one listened to last where it
    // still plays (the same process, else a process of the same name), else the usual
    // preselection. Any earlier selection is overwritten. A listing that fails changes nothing
    // and comes back as the failure.
    QCoro::Task<std::optional<Failure>> discover();
    // Starts following the applications, until close().
    void open();
    void close();
    // The application listened to now, preselected the next time.
    void remember(const App& app) { m_chosen = app; }

private:
    // Lists again while open.
    QCoro::Task<> refresh();
    qint32 preselect(const Offer& offered) const;

    Capture& m_capture;
    AppList m_apps{this};
    std::optional<AudioServer> m_server;
    QTimer m_follow;
    bool m_discovering = false;
    bool m_refreshing = false;
    // Whether the selection has held an application since the picker opened.
    bool m_held = false;
    // The application listened to last in this run, kept in memory only.
    std::optional<App> m_chosen;
};
