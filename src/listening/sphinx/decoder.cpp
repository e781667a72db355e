/*
 * Loads one PocketSphinx model at most once and hands its decoder to one task at a time. Loading
 * is guarded by m_loadMutex and a three-step state, use by m_useMutex and tickets served in
 * ascending order. lookup(), prefer() and compound() take no lock themselves, so their caller must
 * hold its turn.
 */
#include "listening/sphinx/decoder.h"

#include <QRegularExpression>
#include <sphinxbase/ckd_alloc.h>

SphinxDecoder::SphinxDecoder(SphinxModel model, std::weak_ptr<DecoderKeeper> keeper)
    : m_model(std::move(model)), m_keeper(std::move(keeper))
{
}

SphinxDecoder::~SphinxDecoder()
{
    if (!m_loaded.holdsMemory())
        return;
    if (const auto keeper = m_keeper.lock())
        keeper->dispose(std::move(m_loaded));
}

bool SphinxDecoder::load(Loader loader)
{
    if (loader == Loader::user)
        m_used.store(true);
    std::unique_lock lock(m_loadMutex);
    m_loadDone.wait(lock, [this] { return m_state != State::loading; });
    // A failed load counts as done too, so it is not tried again.
    if (m_state == State::done)
        return m_loaded.decoder != nullptr;
    m_state = State::loading;
    // The lock is open during the slow load so that ready() and error() do not block;
    // State::loading keeps other callers from loading a second time.
    lock.unlock();
    sphinx::LoadedModel loaded = sphinx::loadModel(m_model);
    // Counted before m_loadMutex is taken again: the preloader calls ready() with its own mutex
    // held, and count() takes that mutex, so holding both here could deadlock.
    if (const auto keeper = m_keeper.lock())
        keeper->count(loader == Loader::ahead);
    lock.lock();
    m_loaded = std::move(loaded);
    m_state = State::done;
    m_loadDone.notify_all();
    return m_loaded.decoder != nullptr;
}

bool SphinxDecoder::ready() const
{
    std::lock_guard lock(m_loadMutex);
    return m_state == State::done && m_loaded.decoder;
}

QString SphinxDecoder::error() const
{
    std::lock_guard lock(m_loadMutex);
    return m_loaded.error;
}

QString SphinxDecoder::notice() const
{
    std::lock_guard lock(m_loadMutex);
    return m_loaded.notice;
}

quintptr SphinxDecoder::id() const
{
    std::lock_guard lock(m_loadMutex);
    return reinterpret_cast<quintptr>(m_loaded.decoder.get());
}

quint64 SphinxDecoder::enqueue()
{
    std::lock_guard lock(m_useMutex);
    const quint64 ticket = m_next++;
    m_waiting.insert(ticket);
    return ticket;
}

bool SphinxDecoder::acquire(quint64 ticket, std::stop_token stop)
{
    std::unique_lock lock(m_useMutex);
    // The lowest ticket still waiting goes first. A stop that arrives together with the turn still
    // gives the turn up.
    const bool turn = m_freed.wait(lock, stop, [this, ticket] {
        return !m_busy && *m_waiting.begin() == ticket;
    }) && !stop.stop_requested();
    m_waiting.erase(ticket);
    if (turn)
        m_busy = true;
    lock.unlock();
    // With tickets 4 and 5 waiting, stopping 4 makes 5 the first, and it has to be woken to
    // notice.
    if (!turn)
        m_freed.notify_all();
    return turn;
}

void SphinxDecoder::release()
{
    {
        std::lock_guard lock(m_useMutex);
        m_busy = false;
    }
    m_freed.notify_all();
}

QString SphinxDecoder::lookup(const QString& word)
{
    char* phones = ps_lookup_word(get(), word.toUtf8().constData());
    if (!phones)
        return {};
    QString result = QString::fromUtf8(phones);
    ckd_free(phones);
    return result;
}

void SphinxDecoder::prefer(const QStringList& strings)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString& string : strings) {
        for (const QString& piece : string.split(blanks, Qt::SkipEmptyParts)) {
            const QString word = piece.toLower();
            if (!m_considered.insert(word).second || !lookup(word).isEmpty())
                continue;
            const QString phones = compound(word);
            if (!phones.isEmpty())
                ps_add_word(get(), word.toUtf8().constData(), phones.toUtf8().constData(), TRUE);
        }
    }
}

QString SphinxDecoder::compound(const QString& word)
{
    constexpr qsizetype shortest = 3;
    // Tries the longest head first and leaves both parts at least three letters: "moodboard" is
    // cut at 6, 5 and then 4, which gives "mood" and "board". Words under six letters never enter
    // the loop.
    for (qsizetype split = word.size() - shortest; split >= shortest; --split) {
        const QString head = lookup(word.left(split));
        if (head.isEmpty())
            continue;
        const QString tail = lookup(word.mid(split));
        if (!tail.isEmpty())
            return head + ' ' + tail;
    }
    return {};
}
