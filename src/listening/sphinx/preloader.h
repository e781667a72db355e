#pragma once

#include "listening/sphinx/loadedmodel.h"
#include "listening/sphinx/sphinx.h"

#include <QString>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

// Decoders loaded ahead of time on one thread of their own, at most one spare per locale, each
// handed to one recognizer only. Shared with the recognizers, which hold it weakly.
class SphinxPreloader {
public:
    SphinxPreloader() = default;
    ~SphinxPreloader() { close(); }

    SphinxPreloader(const SphinxPreloader&) = delete;
    SphinxPreloader& operator=(const SphinxPreloader&) = delete;

    // A listening session begins: have a spare loaded for each installed locale, or only for
    // those whose decoders recognizers have taken once they have, so that a locale the user's
    // recognizer choice passes over does not keep a model in memory.
    void prepare(const std::vector<std::pair<QString, SphinxModel>>& installed);

    // The locale's spare for a recognizer of `model`, waiting for one still loading, and another
    // is loaded for the next recognizer. None when there is none: the recognizer then loads the
    // model itself and tells loadedOnDemand(), so that the two loads do not compete.
    std::optional<sphinx::LoadedModel> take(const QString& locale, const SphinxModel& model);

    // Frees a decoder on the loading thread: that takes tens of milliseconds.
    void dispose(sphinx::LoadedModel loaded);

    // A recognizer has loaded the locale's model itself.
    void loadedOnDemand(const QString& locale);

    // Whether a model is loading or waiting to be loaded.
    bool busy() const;
    bool preloaded(const QString& locale) const;
    Sphinx::Loads loads() const;

    // Loads nothing more; waits for a load under way and frees every spare.
    void close();

private:
    struct Slot {
        SphinxModel model;
        std::optional<sphinx::LoadedModel> spare;
        bool queued = false;  // waiting for the loading thread
        bool loading = false; // on the loading thread now
        bool taken = false;   // a recognizer has taken its decoder
        bool wanted = true;
    };

    // The lock is held for each of these.
    void schedule(const QString& locale, Slot& slot);
    void throwAway(std::optional<sphinx::LoadedModel>& spare); // empties `spare`
    void throwAway(sphinx::LoadedModel loaded);

    void work();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<QString, Slot> m_slots; // by canonical locale; never erased
    std::deque<QString> m_queue;
    std::vector<sphinx::LoadedModel> m_trash; // freed by the loading thread
    bool m_started = false;                   // a listening session has begun
    bool m_learned = false;                   // a recognizer has taken a decoder
    bool m_closed = false;
    int m_ahead = 0;
    int m_onDemand = 0;
    std::thread m_worker;
};
