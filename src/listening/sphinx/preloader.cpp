#include "listening/sphinx/preloader.h"

#include <algorithm>
#include <iterator>

using sphinx::LoadedModel;

void SphinxPreloader::prepare(const std::vector<std::pair<QString, SphinxModel>>& installed)
{
    std::unique_lock lock(m_mutex);
    if (m_closed)
        return;
    m_started = true;
    for (auto& [locale, slot] : m_slots) {
        slot.wanted = !m_learned || slot.taken;
        if (slot.wanted)
            continue;
        if (slot.spare)
            throwAway(slot.spare);
        if (slot.queued) {
            slot.queued = false;
            m_queue.erase(std::find(m_queue.begin(), m_queue.end(), locale));
        }
    }
    for (const auto& [locale, model] : installed) {
        Slot& slot = m_slots[locale];
        slot.wanted = !m_learned || slot.taken;
        if (!slot.wanted)
            continue;
        if (slot.model != model && slot.spare)
            throwAway(slot.spare);
        slot.model = model;
        schedule(locale, slot);
    }
    m_changed.notify_all();
}

std::optional<LoadedModel> SphinxPreloader::take(const QString& locale, const SphinxModel& model)
{
    std::unique_lock lock(m_mutex);
    if (m_closed || !m_started)
        return std::nullopt;
    Slot& slot = m_slots[locale];
    if (slot.queued && slot.model == model) {
        // Someone waits for it: load it before the other locales.
        m_queue.erase(std::find(m_queue.begin(), m_queue.end(), locale));
        m_queue.push_front(locale);
        m_changed.notify_all();
    }
    m_changed.wait(lock, [this, &slot] { return m_closed || (!slot.queued && !slot.loading); });
    if (m_closed)
        return std::nullopt;
    m_learned = true;
    slot.taken = true;
    slot.wanted = true;
    std::optional<LoadedModel> spare;
    if (slot.spare && slot.model == model)
        spare = std::move(slot.spare);
    else if (slot.spare)
        throwAway(slot.spare);
    slot.spare.reset();
    slot.model = model;
    if (spare)
        schedule(locale, slot);
    m_changed.notify_all();
    return spare;
}

void SphinxPreloader::dispose(LoadedModel loaded)
{
    std::unique_lock lock(m_mutex);
    if (m_closed || !m_worker.joinable())
        return; // freed here, on leaving
    throwAway(std::move(loaded));
    m_changed.notify_all();
}

void SphinxPreloader::loadedOnDemand(const QString& locale)
{
    std::lock_guard lock(m_mutex);
    ++m_onDemand;
    if (m_started)
        schedule(locale, m_slots[locale]);
    m_changed.notify_all();
}

bool SphinxPreloader::busy() const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_slots.begin(), m_slots.end(), [](const auto& entry) {
        return entry.second.queued || entry.second.loading;
    });
}

bool SphinxPreloader::preloaded(const QString& locale) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_slots.find(locale);
    return found != m_slots.end() && found->second.spare && found->second.spare->decoder;
}

Sphinx::Loads SphinxPreloader::loads() const
{
    std::lock_guard lock(m_mutex);
    return {m_ahead, m_onDemand};
}

void SphinxPreloader::close()
{
    std::vector<LoadedModel> freed;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_queue.clear();
        for (auto& [locale, slot] : m_slots)
            slot.queued = false;
    }
    m_changed.notify_all();
    if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id())
        m_worker.join();
    std::lock_guard lock(m_mutex);
    for (auto& [locale, slot] : m_slots) {
        if (slot.spare)
            freed.push_back(std::move(*slot.spare));
        slot.spare.reset();
    }
    std::move(m_trash.begin(), m_trash.end(), std::back_inserter(freed));
    m_trash.clear();
    // `freed` goes after the lock is let go.
}

void SphinxPreloader::schedule(const QString& locale, Slot& slot)
{
    if (slot.queued || slot.loading || slot.spare || m_closed)
        return;
    slot.queued = true;
    m_queue.push_back(locale);
    if (!m_worker.joinable())
        m_worker = std::thread([this] { work(); });
}

void SphinxPreloader::throwAway(std::optional<LoadedModel>& spare)
{
    if (spare && spare->holdsMemory())
        m_trash.push_back(std::move(*spare));
    spare.reset();
}

void SphinxPreloader::throwAway(LoadedModel loaded)
{
    if (loaded.holdsMemory())
        m_trash.push_back(std::move(loaded));
}

void SphinxPreloader::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_closed || !m_queue.empty() || !m_trash.empty(); });
        if (!m_trash.empty()) {
            std::vector<LoadedModel> trash = std::move(m_trash);
            m_trash.clear();
            lock.unlock();
            trash.clear();
            lock.lock();
            continue;
        }
        if (m_closed)
            return;
        const QString locale = m_queue.front();
        m_queue.pop_front();
        Slot& slot = m_slots[locale];
        slot.queued = false;
        slot.loading = true;
        const SphinxModel model = slot.model;
        ++m_ahead;
        lock.unlock();
        LoadedModel loaded = sphinx::loadModel(model);
        lock.lock();
        slot.loading = false;
        if (!m_closed && slot.wanted && !slot.spare && slot.model == model) {
            slot.spare = std::move(loaded);
        } else {
            lock.unlock();
            loaded = LoadedModel();
            lock.lock();
            // The model changed while it loaded: load the new one.
            if (slot.wanted)
                schedule(locale, slot);
        }
        m_changed.notify_all();
    }
}
