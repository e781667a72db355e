#pragma once

#include "listening/sphinx/keeper.h"
#include "listening/sphinx/loadedmodel.h"
#include "listening/sphinx/loads.h"
#include "listening/sphinx/modelfiles.h"

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class SphinxDecoder;

// Keeps one decoder per model, shared by every recognizer of that model, and loads decoders ahead
// of time on one thread of its own. Recognizers hold it weakly.
class SphinxPreloader final : public DecoderKeeper,
                              public std::enable_shared_from_this<SphinxPreloader> {
public:
    SphinxPreloader() = default;
    ~SphinxPreloader() override;

    SphinxPreloader(const SphinxPreloader&) = delete;
    SphinxPreloader& operator=(const SphinxPreloader&) = delete;

    // The decoder of the locale's model, made (not loaded) when the model has none yet. A locale
    // whose model changed gets a new decoder; the old one is let go.
    std::shared_ptr<SphinxDecoder> decoder(const QString& locale, const SphinxModel& model);

    // A listening session begins: have each installed locale's model loaded, or once recognizers
    // have used decoders only theirs, so that a locale the user's recognizer choice passes over
    // does not keep a model in memory. Decoders no longer wanted are let go.
    void prepare(const std::vector<std::pair<QString, SphinxModel>>& installed);

    // Calls `idle` once no model waits to be loaded ahead of time or loads, or the preloader has
    // closed: at once when that is so now, else on the loading thread or in close().
    void whenIdle(std::function<void()> idle);
    // Whether the locale's model has loaded.
    bool preloaded(const QString& locale) const;
    SphinxLoads loads() const;

    void count(bool ahead) override;
    // On the loading thread: freeing a model takes tens of milliseconds.
    void dispose(sphinx::LoadedModel loaded) override;

    // Loads nothing more; waits for a load under way. Decoders that recognizers hold stay.
    void close();

private:
    struct Entry {
        QString identity;
        std::shared_ptr<SphinxDecoder> decoder;
    };

    // The lock is held. Whether a model waits to be loaded ahead of time or loads.
    bool busy() const;
    // The lock is held. Moves decoders that nobody wants any more into `dropped`.
    void forget(const QString& locale, std::vector<std::shared_ptr<SphinxDecoder>>& dropped);
    void schedule(const std::shared_ptr<SphinxDecoder>& decoder);
    void work();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<QString, Entry> m_locales; // by canonical locale
    std::deque<std::shared_ptr<SphinxDecoder>> m_queue;
    std::shared_ptr<SphinxDecoder> m_loading;  // on the loading thread now
    std::vector<sphinx::LoadedModel> m_trash;  // freed by the loading thread
    std::vector<std::function<void()>> m_idle; // told when the loading thread runs out of work
    bool m_closed = false;
    int m_ahead = 0;
    int m_byUsers = 0;
    std::thread m_worker;
};
