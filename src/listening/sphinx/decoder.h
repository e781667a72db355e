#pragma once

#include "listening/sphinx/keeper.h"
#include "listening/sphinx/loadedmodel.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>

// The one PocketSphinx decoder of one model: loaded once, by the loading thread or by its first
// user, and then used by one task at a time, utterance after utterance, by every recognizer of
// that model.
class SphinxDecoder {
public:
    SphinxDecoder(SphinxModel model, std::weak_ptr<DecoderKeeper> keeper);
    ~SphinxDecoder();

    SphinxDecoder(const SphinxDecoder&) = delete;
    SphinxDecoder& operator=(const SphinxDecoder&) = delete;

    enum class Loader { ahead, user };
    // Loads the model unless it has been tried, waiting for a load under way; true when there is
    // a decoder. A user's call marks the decoder as used.
    bool load(Loader loader = Loader::user);
    // Whether the model has loaded (not whether it is loading or has failed).
    bool ready() const;
    // Whether a recognizer has asked for it.
    bool used() const { return m_used.load(); }
    // Why the model did not load.
    QString error() const;
    // Tells loaded decoders apart: 0 before the model loaded or when it did not.
    quintptr id() const;

    ps_decoder_t* get() const { return m_loaded.decoder.get(); }
    const SphinxModel& model() const { return m_model; }
    // Why the client-call language model is not in use although one was given; empty when it is.
    QString notice() const;

    // A place in the queue for exclusive use; tasks get their turns in the order they were made.
    quint64 enqueue();
    // Waits for the ticket's turn and the end of the previous holder's use; false when stopped
    // first, which gives the turn up.
    bool acquire(quint64 ticket, std::stop_token stop);
    void release();

    // The dictionary's pronunciation of a word, or empty. Needs exclusive use and a loaded model.
    QString lookup(const QString& word);

    // The decoder can only act on words it cannot spell out yet: a word missing from the
    // dictionary is added when it is a compound of two known words ("moodboard"), with their
    // pronunciations joined. Other unknown words have no pronunciation to give and are left out.
    // Needs exclusive use and a loaded model.
    void prefer(const QStringList& strings);

private:
    QString compound(const QString& word);

    enum class State { unloaded, loading, done };

    SphinxModel m_model;
    std::weak_ptr<DecoderKeeper> m_keeper;
    std::atomic<bool> m_used{false};

    mutable std::mutex m_loadMutex;
    std::condition_variable m_loadDone;
    State m_state = State::unloaded;
    sphinx::LoadedModel m_loaded;

    std::mutex m_useMutex;
    std::condition_variable_any m_freed;
    bool m_busy = false;
    quint64 m_next = 0;
    std::set<quint64> m_waiting;
    std::set<QString> m_considered;
};

// Holds the decoder for one task, or for one look-up.
class SphinxLease {
public:
    SphinxLease(SphinxDecoder& decoder, quint64 ticket, std::stop_token stop)
        : m_decoder(decoder), m_held(decoder.acquire(ticket, std::move(stop)))
    {
    }
    ~SphinxLease()
    {
        if (m_held)
            m_decoder.release();
    }
    SphinxLease(const SphinxLease&) = delete;
    SphinxLease& operator=(const SphinxLease&) = delete;

    explicit operator bool() const { return m_held; }

private:
    SphinxDecoder& m_decoder;
    bool m_held;
};
