/*
 * Shares one decoder among the locales that name the same model files, and loads decoders in the
 * background on a single worker thread. prepare() decides which locales to keep and schedule()
 * queues their decoders; work() loads them and also frees the models that dispose() hands over.
 * m_mutex guards the map, the queue and the trash. Decoders are let go of and callbacks called
 * without it, because both can call back into this class. close() ends the worker and settles what
 * is left.
 */
#include "listening/sphinx/preloader.h"

#include "listening/sphinx/decoder.h"

#include <algorithm>

SphinxPreloader::~SphinxPreloader()
{
    close();
}

std::shared_ptr<SphinxDecoder> SphinxPreloader::decoder(const QString& locale,
                                                        const SphinxModel& model)
{
    const QString identity = sphinx::identity(model);
    std::vector<std::shared_ptr<SphinxDecoder>> dropped; // let go after the lock
    // Declared after `dropped` and so released before it: letting go of the last reference runs
    // the decoder's destructor, whose dispose() takes m_mutex as well.
    std::lock_guard lock(m_mutex);
    const auto found = m_locales.find(locale);
    if (found != m_locales.end() && found->second.identity == identity)
        return found->second.decoder;
    forget(locale, dropped);
    // Another locale may name the same files: they share its decoder.
    for (const auto& [other, entry] : m_locales) {
        if (entry.identity == identity) {
            m_locales[locale] = {identity, entry.decoder};
            return entry.decoder;
        }
    }
    // Not queued for the worker: the first user's load() loads it, unless a later prepare()
    // schedules it.
    auto made = std::make_shared<SphinxDecoder>(model, weak_from_this());
    m_locales[locale] = {identity, made};
    return made;
}

void SphinxPreloader::prepare(const std::vector<std::pair<QString, SphinxModel>>& installed)
{
    std::vector<std::pair<QString, QString>> current; // locale, identity
    // Identities come from the disk, so they are worked out before the lock is taken.
    for (const auto& [locale, model] : installed)
        current.emplace_back(locale, sphinx::identity(model));

    std::vector<std::shared_ptr<SphinxDecoder>> dropped; // let go after the lock
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        // Until a recognizer has used some decoder, every installed locale is kept. After that
        // only locales whose decoder was used stay: if "en-US" was used and "en-GB" merely
        // preloaded, "en-GB" is dropped.
        const bool learned = std::any_of(m_locales.begin(), m_locales.end(), [](const auto& entry) {
            return entry.second.decoder->used();
        });
        std::map<QString, Entry> kept;
        for (std::size_t index = 0; index < installed.size(); ++index) {
            const auto& [locale, identity] = current[index];
            const auto found = m_locales.find(locale);
            const bool wanted =
                !learned || (found != m_locales.end() && found->second.decoder->used());
            if (!wanted)
                continue;
            if (found != m_locales.end() && found->second.identity == identity) {
                kept[locale] = found->second;
                continue;
            }
            // New, or its files changed: one decoder for every locale of the same files.
            const auto same = std::find_if(kept.begin(), kept.end(), [&](const auto& entry) {
                return entry.second.identity == identity;
            });
            kept[locale] = {identity, same != kept.end()
                                          ? same->second.decoder
                                          : std::make_shared<SphinxDecoder>(installed[index].second,
                                                                            weak_from_this())};
        }
        // The old references are moved out first, so that replacing the map cannot destroy a
        // decoder under the lock. Decoders that stay are held by `kept` too.
        for (auto& [locale, entry] : m_locales)
            dropped.push_back(std::move(entry.decoder));
        m_locales = std::move(kept);
        for (const auto& [locale, entry] : m_locales)
            schedule(entry.decoder);
    }
    m_changed.notify_all();
}

// Runs the callback at once on the caller's thread when nothing is queued or loading. Otherwise it
// is kept until the worker runs out of loads or close() is called, and runs on that thread.
void SphinxPreloader::whenIdle(std::function<void()> idle)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_closed && busy()) {
            m_idle.push_back(std::move(idle));
            return;
        }
    }
    idle();
}

// Needs m_mutex held by the caller.
bool SphinxPreloader::busy() const
{
    return m_loading || !m_queue.empty();
}

bool SphinxPreloader::preloaded(const QString& locale) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_locales.find(locale);
    return found != m_locales.end() && found->second.decoder->ready();
}

SphinxLoads SphinxPreloader::loads() const
{
    std::lock_guard lock(m_mutex);
    return {m_ahead, m_byUsers};
}

void SphinxPreloader::count(bool ahead)
{
    std::lock_guard lock(m_mutex);
    ++(ahead ? m_ahead : m_byUsers);
}

void SphinxPreloader::dispose(sphinx::LoadedModel loaded)
{
    {
        std::lock_guard lock(m_mutex);
        // Without a running worker nobody would empty the trash, and on the worker itself freeing
        // already costs no user time.
        if (m_closed || !m_worker.joinable() || m_worker.get_id() == std::this_thread::get_id())
            return; // freed here, on leaving
        m_trash.push_back(std::move(loaded));
    }
    m_changed.notify_all();
}

void SphinxPreloader::close()
{
    std::vector<std::shared_ptr<SphinxDecoder>> dropped;
    std::vector<sphinx::LoadedModel> freed;
    std::vector<std::function<void()>> idle;
    {
        // Closing under the lock means schedule() adds nothing afterwards, and clearing the queue
        // leaves the worker at most the load it has begun, which the join below waits for.
        std::lock_guard lock(m_mutex);
        m_closed = true;
        std::move(m_queue.begin(), m_queue.end(), std::back_inserter(dropped));
        m_queue.clear();
    }
    m_changed.notify_all();
    if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id())
        m_worker.join();
    {
        std::lock_guard lock(m_mutex);
        for (auto& [locale, entry] : m_locales)
            dropped.push_back(std::move(entry.decoder));
        m_locales.clear();
        freed = std::move(m_trash);
        m_trash.clear();
        idle.swap(m_idle);
    }
    // Told without the lock, so that they may ask the preloader again.
    for (const auto& tell : idle)
        tell();
    // `dropped` and `freed` go after the lock is let go; a decoder freed then is freed here.
}

// Hands the decoder to the caller's list instead of destroying it, since this runs with m_mutex
// held.
void SphinxPreloader::forget(const QString& locale,
                             std::vector<std::shared_ptr<SphinxDecoder>>& dropped)
{
    const auto found = m_locales.find(locale);
    if (found == m_locales.end())
        return;
    dropped.push_back(std::move(found->second.decoder));
    m_locales.erase(found);
}

void SphinxPreloader::schedule(const std::shared_ptr<SphinxDecoder>& decoder)
{
    // Locales that share a decoder queue it once. A decoder whose load failed is not ready and may
    // be queued again, but load() then returns at once.
    if (m_closed || decoder->ready() || decoder == m_loading ||
        std::find(m_queue.begin(), m_queue.end(), decoder) != m_queue.end())
        return;
    m_queue.push_back(decoder);
    if (!m_worker.joinable())
        m_worker = std::thread([this] { work(); });
}

void SphinxPreloader::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_closed || !m_queue.empty() || !m_trash.empty(); });
        // Trash comes before the check for closing, so models handed over earlier are still freed
        // here. Freeing runs unlocked, and the loop then starts over because the state may have
        // changed meanwhile.
        if (!m_trash.empty()) {
            std::vector<sphinx::LoadedModel> trash = std::move(m_trash);
            m_trash.clear();
            lock.unlock();
            trash.clear();
            lock.lock();
            continue;
        }
        if (m_closed)
            return;
        // m_loading keeps busy() true after the queue is empty and lets schedule() recognise the
        // decoder. The second reference below makes sure that resetting m_loading under the lock
        // never destroys it.
        m_loading = std::move(m_queue.front());
        m_queue.pop_front();
        std::shared_ptr<SphinxDecoder> decoder = m_loading;
        lock.unlock();
        // A user who asked for it meanwhile may have loaded it already: then this does nothing.
        decoder->load(SphinxDecoder::Loader::ahead);
        lock.lock();
        m_loading.reset();
        std::vector<std::function<void()>> idle;
        // Swapped out under the lock, so each callback is told once, and only when no load is
        // left.
        if (!busy())
            idle.swap(m_idle);
        lock.unlock();
        m_changed.notify_all();
        for (const auto& tell : idle)
            tell();
        // Without the lock: a decoder let go of while it loaded is freed here.
        decoder.reset();
        lock.lock();
    }
}
