#include "listening/sphinx.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <initializer_list>
#include <map>
#include <mutex>
#include <pocketsphinx.h>
#include <set>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/err.h>
#include <thread>
#include <vector>

#ifndef MURMURLINE_SPHINX_MODEL
#define MURMURLINE_SPHINX_MODEL "/usr/share/pocketsphinx/model"
#endif

namespace {

// 30 ms: how finely the end of speech is looked for between decoder calls.
constexpr qsizetype slice = 480;
// No audio for this long counts as silence, so that an utterance still ends when the
// application stops playing altogether.
constexpr std::chrono::milliseconds patience{500};
constexpr qsizetype patienceSamples = 16 * 500;
// An utterance that never pauses is closed after this much audio.
constexpr std::size_t longest = 30 * 16000;

// sphinxbase's logger is process-wide, and so is some of its start-up; load one model at a time.
std::mutex loading;

void quiet()
{
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

bool hasAcousticModel(const QDir& folder)
{
    const auto has = [&folder](const char* name) { return folder.exists(QLatin1String(name)); };
    return has("mdef") && has("means") && has("variances") && has("transition_matrices") &&
           (has("sendump") || has("mixture_weights"));
}

QString firstFile(const QDir& folder, const QStringList& preferred, const QStringList& patterns,
                  const QString& avoid = {})
{
    for (const QString& name : preferred) {
        if (QFileInfo(folder.filePath(name)).isFile())
            return folder.filePath(name);
    }
    for (const QString& name : folder.entryList(patterns, QDir::Files, QDir::Name)) {
        if (avoid.isEmpty() || !name.contains(avoid))
            return folder.filePath(name);
    }
    return {};
}

bool startsWith(const QString& path, std::initializer_list<QByteArrayView> magics,
                qsizetype within = 0)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4096);
    for (const QByteArrayView magic : magics) {
        const qsizetype at = head.indexOf(magic);
        if (at >= 0 && at <= within)
            return true;
    }
    return false;
}

// sphinxbase ends the whole process on some malformed files instead of failing, so the files are
// checked for their formats' headers before it sees them.
bool looksSound(const SphinxModel& model)
{
    const QDir acoustic(model.acoustic);
    const auto file = [&acoustic](const char* name) {
        return acoustic.filePath(QLatin1String(name));
    };
    const bool weights = acoustic.exists(QStringLiteral("sendump"))
                             ? startsWith(file("sendump"), {"BEGIN FILE"}, 64)
                             : startsWith(file("mixture_weights"), {"s3\n"});
    return weights && startsWith(file("mdef"), {"BMDF", "0.3"}) &&
           startsWith(file("means"), {"s3\n"}) && startsWith(file("variances"), {"s3\n"}) &&
           startsWith(file("transition_matrices"), {"s3\n"}) &&
           startsWith(model.language, {"Trie Language Model", "Darpa Trigram LM", "\\data\\"},
                      4000) &&
           QFileInfo(model.dictionary).size() > 0;
}

// A model folder laid out as Debian's en-us: acoustic model folder, language model, dictionary.
std::optional<SphinxModel> discover(const QString& path, const QString& locale)
{
    const QDir folder(path);
    if (!folder.exists())
        return std::nullopt;
    const QString lower = locale.toLower();

    SphinxModel model;
    QStringList names{lower};
    names += folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        const QDir candidate(folder.filePath(name));
        if (candidate.exists() && hasAcousticModel(candidate)) {
            model.acoustic = candidate.path();
            break;
        }
    }
    // The phone language model beside the word one is for phonetic decoding, not for words.
    model.language = firstFile(folder, {lower + QLatin1String(".lm.bin")},
                               {QStringLiteral("*.lm.bin"), QStringLiteral("*.lm"),
                                QStringLiteral("*.lm.DMP"), QStringLiteral("*.lm.dmp")},
                               QStringLiteral("-phone"));
    model.dictionary = firstFile(
        folder, {QLatin1String("cmudict-") + lower + QLatin1String(".dict"), lower + ".dict"},
        {QStringLiteral("*.dict"), QStringLiteral("*.dic")});

    if (model.acoustic.isEmpty() || model.language.isEmpty() || model.dictionary.isEmpty())
        return std::nullopt;
    return model;
}

// PocketSphinx writes lower-case words; make them read like a transcript.
QString format(const char* hypothesis)
{
    QStringList words =
        QString::fromUtf8(hypothesis ? hypothesis : "").split(' ', Qt::SkipEmptyParts);
    for (QString& word : words) {
        if (word == QLatin1String("i") || word.startsWith(QLatin1String("i'")))
            word[0] = QLatin1Char('I');
    }
    QString text = words.join(' ');
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// A model as loaded by PocketSphinx, or why it did not load.
struct LoadedModel {
    struct FreeConfig {
        void operator()(cmd_ln_t* config) const { cmd_ln_free_r(config); }
    };
    struct FreeDecoder {
        void operator()(ps_decoder_t* decoder) const { ps_free(decoder); }
    };
    // Declared before the decoder, which holds on to it, so that it goes last.
    std::unique_ptr<cmd_ln_t, FreeConfig> config;
    std::unique_ptr<ps_decoder_t, FreeDecoder> decoder;
    QString error;

    bool holdsMemory() const { return config || decoder; }
};

LoadedModel loadModel(const SphinxModel& model)
{
    LoadedModel loaded;
    if (!looksSound(model)) {
        loaded.error = QStringLiteral("The speech model in %1 is damaged or incomplete.")
                           .arg(QFileInfo(model.acoustic).path());
        return loaded;
    }
    quiet();
    std::lock_guard global(loading);
    const QByteArray acoustic = QFile::encodeName(model.acoustic);
    const QByteArray language = QFile::encodeName(model.language);
    const QByteArray dictionary = QFile::encodeName(model.dictionary);
    // Tuned on 20 flite sentences: at most 1200 active HMMs a frame (default 30000) about halves
    // the decoder's CPU time (listening 31 % -> 16 % of a core at 1500) at the same word error
    // rate (4.1 %); 700 loses words. Ending an utterance after 0.45 s of silence (default 0.5 s)
    // is as short as it goes: at 0.4 s the decoder already ends at the 0.42 s pause between two
    // flite sentences, and at 0.15 s it splits sentences at commas. Narrower beams, -topn 2,
    // -ds 2 and skipping the second passes cost more words for less saving.
    loaded.config.reset(cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic.constData(), "-lm",
                                    language.constData(), "-dict", dictionary.constData(),
                                    "-maxhmmpf", "1200", "-vad_postspeech", "45", nullptr));
    if (loaded.config)
        loaded.decoder.reset(ps_init(loaded.config.get()));
    if (!loaded.decoder) {
        loaded.error = QStringLiteral("The speech model in %1 could not be loaded.")
                           .arg(QFileInfo(model.acoustic).path());
    }
    return loaded;
}

bool sameModel(const SphinxModel& one, const SphinxModel& other)
{
    return one.acoustic == other.acoustic && one.language == other.language &&
           one.dictionary == other.dictionary;
}

const QRegularExpression& localeShape()
{
    static const QRegularExpression shape(QStringLiteral("^([A-Za-z]{2,3})-([A-Za-z]{2})$"));
    return shape;
}

// A locale named as recognizer() is asked for it: "en-gb" is "en-GB".
QString canonical(const QString& name)
{
    const QRegularExpressionMatch match = localeShape().match(name);
    if (!match.hasMatch())
        return name;
    return match.captured(1).toLower() + '-' + match.captured(2).toUpper();
}

} // namespace

// Decoders loaded ahead of time on one thread of their own, at most one spare per locale, each
// handed to one recognizer only. Shared with the recognizers, which hold it weakly.
class SphinxSpares {
public:
    SphinxSpares() = default;
    ~SphinxSpares() { close(); }

    SphinxSpares(const SphinxSpares&) = delete;
    SphinxSpares& operator=(const SphinxSpares&) = delete;

    // A listening session begins: have a spare loaded for each installed locale, or only for
    // those whose decoders recognizers have taken once they have, so that a locale the user's
    // recognizer choice passes over does not keep a model in memory.
    void prepare(const std::vector<std::pair<QString, SphinxModel>>& installed)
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
            if (!sameModel(slot.model, model) && slot.spare)
                throwAway(slot.spare);
            slot.model = model;
            schedule(locale, slot);
        }
        m_changed.notify_all();
    }

    // The locale's spare for a recognizer of `model`, waiting for one still loading, and another
    // is loaded for the next recognizer. None when there is none: the recognizer then loads the
    // model itself and tells loadedOnDemand(), so that the two loads do not compete.
    std::optional<LoadedModel> take(const QString& locale, const SphinxModel& model)
    {
        std::unique_lock lock(m_mutex);
        if (m_closed || !m_started)
            return std::nullopt;
        Slot& slot = m_slots[locale];
        if (slot.queued && sameModel(slot.model, model)) {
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
        if (slot.spare && sameModel(slot.model, model))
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

    // Frees a decoder on the loading thread: that takes tens of milliseconds.
    void dispose(LoadedModel loaded)
    {
        std::unique_lock lock(m_mutex);
        if (m_closed || !m_worker.joinable())
            return; // freed here, on leaving
        throwAway(std::move(loaded));
        m_changed.notify_all();
    }

    // A recognizer has loaded the locale's model itself.
    void loadedOnDemand(const QString& locale)
    {
        std::lock_guard lock(m_mutex);
        ++m_onDemand;
        if (m_started)
            schedule(locale, m_slots[locale]);
        m_changed.notify_all();
    }

    // Whether a model is loading or waiting to be loaded.
    bool busy() const
    {
        std::lock_guard lock(m_mutex);
        return std::any_of(m_slots.begin(), m_slots.end(), [](const auto& entry) {
            return entry.second.queued || entry.second.loading;
        });
    }

    bool preloaded(const QString& locale) const
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_slots.find(locale);
        return found != m_slots.end() && found->second.spare && found->second.spare->decoder;
    }

    Sphinx::Loads loads() const
    {
        std::lock_guard lock(m_mutex);
        return {m_ahead, m_onDemand};
    }

    // Loads nothing more; waits for a load under way and frees every spare.
    void close()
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

private:
    struct Slot {
        SphinxModel model;
        std::optional<LoadedModel> spare;
        bool queued = false;  // waiting for the loading thread
        bool loading = false; // on the loading thread now
        bool taken = false;   // a recognizer has taken its decoder
        bool wanted = true;
    };

    // The lock is held.
    void schedule(const QString& locale, Slot& slot)
    {
        if (slot.queued || slot.loading || slot.spare || m_closed)
            return;
        slot.queued = true;
        m_queue.push_back(locale);
        if (!m_worker.joinable())
            m_worker = std::thread([this] { work(); });
    }

    // Empties `spare`. The lock is held.
    void throwAway(std::optional<LoadedModel>& spare)
    {
        if (spare && spare->holdsMemory())
            m_trash.push_back(std::move(*spare));
        spare.reset();
    }
    // The lock is held.
    void throwAway(LoadedModel loaded)
    {
        if (loaded.holdsMemory())
            m_trash.push_back(std::move(loaded));
    }

    void work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_changed.wait(lock,
                           [this] { return m_closed || !m_queue.empty() || !m_trash.empty(); });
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
            LoadedModel loaded = loadModel(model);
            lock.lock();
            slot.loading = false;
            if (!m_closed && slot.wanted && !slot.spare && sameModel(slot.model, model)) {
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

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<QString, Slot> m_slots; // by canonical locale; never erased
    std::deque<QString> m_queue;
    std::vector<LoadedModel> m_trash; // freed by the loading thread
    bool m_started = false;           // a listening session has begun
    bool m_learned = false;           // a recognizer has taken a decoder
    bool m_closed = false;
    int m_ahead = 0;
    int m_onDemand = 0;
    std::thread m_worker;
};

// One PocketSphinx decoder: loaded once, used by one task at a time.
class SphinxDecoder {
public:
    SphinxDecoder(SphinxModel model, QString locale, std::weak_ptr<SphinxSpares> spares)
        : m_model(std::move(model)), m_locale(std::move(locale)), m_spares(std::move(spares))
    {
    }
    ~SphinxDecoder()
    {
        if (!m_loaded.holdsMemory())
            return;
        if (const auto spares = m_spares.lock())
            spares->dispose(std::move(m_loaded));
    }

    SphinxDecoder(const SphinxDecoder&) = delete;
    SphinxDecoder& operator=(const SphinxDecoder&) = delete;

    bool load()
    {
        std::lock_guard lock(m_loadMutex);
        if (m_tried)
            return m_loaded.decoder != nullptr;
        m_tried = true;
        const std::shared_ptr<SphinxSpares> spares = m_spares.lock();
        std::optional<LoadedModel> spare;
        if (spares)
            spare = spares->take(m_locale, m_model);
        if (spare) {
            m_loaded = std::move(*spare);
        } else {
            m_loaded = loadModel(m_model);
            if (spares)
                spares->loadedOnDemand(m_locale);
        }
        return m_loaded.decoder != nullptr;
    }

    QString error() const
    {
        std::lock_guard lock(m_loadMutex);
        return m_loaded.error;
    }

    quintptr id() const
    {
        std::lock_guard lock(m_loadMutex);
        return reinterpret_cast<quintptr>(m_loaded.decoder.get());
    }

    ps_decoder_t* get() const { return m_loaded.decoder.get(); }

    // A place in the queue for exclusive use; tasks get their turns in the order they were made.
    quint64 enqueue()
    {
        std::lock_guard lock(m_useMutex);
        const quint64 ticket = m_next++;
        m_waiting.insert(ticket);
        return ticket;
    }

    // Waits for the ticket's turn and the end of the previous holder's use; false when stopped
    // first, which gives the turn up.
    bool acquire(quint64 ticket, std::stop_token stop)
    {
        std::unique_lock lock(m_useMutex);
        const bool turn = m_freed.wait(lock, stop, [this, ticket] {
            return !m_busy && *m_waiting.begin() == ticket;
        }) && !stop.stop_requested();
        m_waiting.erase(ticket);
        if (turn)
            m_busy = true;
        lock.unlock();
        if (!turn)
            m_freed.notify_all();
        return turn;
    }

    void release()
    {
        {
            std::lock_guard lock(m_useMutex);
            m_busy = false;
        }
        m_freed.notify_all();
    }

    // Needs exclusive use and a loaded model.
    QString lookup(const QString& word)
    {
        char* phones = ps_lookup_word(get(), word.toUtf8().constData());
        if (!phones)
            return {};
        QString result = QString::fromUtf8(phones);
        ckd_free(phones);
        return result;
    }

    // The decoder can only act on words it cannot spell out yet: a word missing from the
    // dictionary is added when it is a compound of two known words ("moodboard"), with their
    // pronunciations joined. Other unknown words have no pronunciation to give and are left out.
    // Needs exclusive use and a loaded model.
    void prefer(const QStringList& strings)
    {
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        for (const QString& string : strings) {
            for (const QString& piece : string.split(blanks, Qt::SkipEmptyParts)) {
                const QString word = piece.toLower();
                if (!m_considered.insert(word).second || !lookup(word).isEmpty())
                    continue;
                const QString phones = compound(word);
                if (!phones.isEmpty())
                    ps_add_word(get(), word.toUtf8().constData(), phones.toUtf8().constData(),
                                TRUE);
            }
        }
    }

private:
    QString compound(const QString& word)
    {
        constexpr qsizetype shortest = 3;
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

    SphinxModel m_model;
    QString m_locale;
    std::weak_ptr<SphinxSpares> m_spares;

    mutable std::mutex m_loadMutex;
    bool m_tried = false;
    LoadedModel m_loaded;

    std::mutex m_useMutex;
    std::condition_variable_any m_freed;
    bool m_busy = false;
    quint64 m_next = 0;
    std::set<quint64> m_waiting;
    std::set<QString> m_considered;
};

namespace {

// Holds the decoder for one task.
class Lease {
public:
    Lease(SphinxDecoder& decoder, quint64 ticket, std::stop_token stop)
        : m_decoder(decoder), m_held(decoder.acquire(ticket, std::move(stop)))
    {
    }
    ~Lease()
    {
        if (m_held)
            m_decoder.release();
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    explicit operator bool() const { return m_held; }

private:
    SphinxDecoder& m_decoder;
    bool m_held;
};

// The work of one task on its worker thread: one utterance, from the first audio to its end.
class Decoding {
public:
    Decoding(std::shared_ptr<SphinxDecoder> decoder, std::shared_ptr<Request> request,
             ResultHandler handler)
        : m_decoder(std::move(decoder)), m_ticket(m_decoder->enqueue()),
          m_request(std::move(request)), m_handler(std::move(handler))
    {
    }

    void run(std::stop_token stop)
    {
        const Lease lease(*m_decoder, m_ticket, stop);
        if (!lease)
            return; // cancelled while another task held the decoder
        if (!m_decoder->load()) {
            fail(modelFailed, m_decoder->error());
            return;
        }
        m_decoder->prefer(m_request->contextualStrings);
        m_ps = m_decoder->get();
        m_partials = m_request->shouldReportPartialResults;

        if (ps_start_utt(m_ps) < 0) {
            fail(startFailed, QStringLiteral("The speech decoder could not start listening."));
            return;
        }
        const QVector<qint16> silence(patienceSamples, 0);
        QVector<qint16> chunk;
        for (;;) {
            const Request::Next next = m_request->take(chunk, stop, patience);
            if (stop.stop_requested()) {
                ps_end_utt(m_ps); // cancelled: nothing more is reported
                return;
            }
            switch (next) {
            case Request::Next::ended:
                conclude();
                return;
            case Request::Next::idle:
                if (m_speaking && feed(silence, stop))
                    return;
                break;
            case Request::Next::audio:
                if (feed(chunk, stop))
                    return;
                break;
            }
        }
    }

private:
    // True once the task has ended.
    bool feed(const QVector<qint16>& samples, const std::stop_token& stop)
    {
        for (qsizetype at = 0; at < samples.size(); at += slice) {
            if (stop.stop_requested()) {
                ps_end_utt(m_ps);
                return true;
            }
            const qsizetype count = std::min(slice, samples.size() - at);
            if (ps_process_raw(m_ps, samples.constData() + at, static_cast<size_t>(count), FALSE,
                               FALSE) < 0) {
                ps_end_utt(m_ps);
                fail(processFailed, QStringLiteral("The speech decoder could not process audio."));
                return true;
            }
            const bool inSpeech = ps_get_in_speech(m_ps) != 0;
            if (inSpeech)
                m_speaking = true;
            if (!m_speaking)
                continue;
            m_spoken += static_cast<std::size_t>(count);
            if (!inSpeech || m_spoken >= longest) {
                conclude();
                return true;
            }
            if (m_partials) {
                const QString text = format(ps_get_hyp(m_ps, nullptr));
                if (!text.isEmpty() && text != m_last) {
                    m_last = text;
                    m_handler(Recognition{text, false}, std::nullopt);
                }
            }
        }
        return false;
    }

    void conclude()
    {
        if (ps_end_utt(m_ps) < 0) {
            fail(endFailed, QStringLiteral("The speech decoder could not finish the utterance."));
            return;
        }
        const QString text = format(ps_get_hyp(m_ps, nullptr));
        if (text.isEmpty())
            fail(noSpeech, QStringLiteral("No speech detected"));
        else
            m_handler(Recognition{text, true}, std::nullopt);
    }

    void fail(int code, const QString& description)
    {
        m_handler(std::nullopt, Failure{description, code});
    }

    std::shared_ptr<SphinxDecoder> m_decoder;
    quint64 m_ticket;
    std::shared_ptr<Request> m_request;
    ResultHandler m_handler;
    ps_decoder_t* m_ps = nullptr;
    bool m_partials = true;
    bool m_speaking = false;
    std::size_t m_spoken = 0;
    QString m_last;
};

class SphinxTask : public RecognitionTask {
public:
    SphinxTask(std::shared_ptr<SphinxDecoder> decoder, std::shared_ptr<Request> request,
               ResultHandler handler)
        : m_worker(
              [decoding = Decoding(std::move(decoder), std::move(request), std::move(handler))](
                  std::stop_token stop) mutable { decoding.run(std::move(stop)); })
    {
    }

    // Stops and joins the worker: it finishes the slice it is decoding and reports nothing more.
    ~SphinxTask() override
    {
        m_worker.request_stop();
        if (m_worker.joinable() && m_worker.get_id() == std::this_thread::get_id())
            m_worker.detach(); // released by its own handler; everything it uses is shared
    }

    SphinxTask(const SphinxTask&) = delete;
    SphinxTask& operator=(const SphinxTask&) = delete;

    void cancel() override { m_worker.request_stop(); }

private:
    std::jthread m_worker;
};

} // namespace

SphinxRecognizer::SphinxRecognizer(QString locale, SphinxModel model,
                                   std::weak_ptr<SphinxSpares> spares)
    : m_locale(std::move(locale)), m_model(std::move(model)),
      m_decoder(std::make_shared<SphinxDecoder>(m_model, canonical(m_locale), std::move(spares)))
{
}

SphinxRecognizer::~SphinxRecognizer() = default;

bool SphinxRecognizer::isAvailable() const
{
    return m_decoder->load();
}

std::shared_ptr<RecognitionTask> SphinxRecognizer::recognize(std::shared_ptr<Request> request,
                                                             ResultHandler handler)
{
    if (!request)
        request = std::make_shared<Request>();
    if (!handler)
        handler = [](std::optional<Recognition>, std::optional<Failure>) {};
    return std::make_shared<SphinxTask>(m_decoder, std::move(request), std::move(handler));
}

QString SphinxRecognizer::loadError() const
{
    return m_decoder->error();
}

QString SphinxRecognizer::pronunciation(const QString& word) const
{
    const Lease lease(*m_decoder, m_decoder->enqueue(), std::stop_token());
    if (!m_decoder->load())
        return {};
    return m_decoder->lookup(word.toLower());
}

quintptr SphinxRecognizer::decoderId() const
{
    return m_decoder->id();
}

Sphinx::Sphinx(QStringList folders)
    : m_folders(std::move(folders)), m_spares(std::make_shared<SphinxSpares>())
{
}

Sphinx::~Sphinx()
{
    m_spares->close();
}

QStringList Sphinx::foldersFromEnvironment()
{
    return qEnvironmentVariable("MURMURLINE_SPEECH_MODELS").split(':', Qt::SkipEmptyParts);
}

QString Sphinx::systemFolder()
{
    return QStringLiteral(MURMURLINE_SPHINX_MODEL);
}

QCoro::Task<Authorization> Sphinx::authorize()
{
    // Held by the wait below, which must not touch this service: it may go away meanwhile.
    const std::shared_ptr<SphinxSpares> spares = m_spares;
    std::vector<std::pair<QString, SphinxModel>> models;
    for (const QString& locale : installed())
        models.emplace_back(locale, *model(locale));
    spares->prepare(models);

    // Answered later on the main thread, as a permission prompt would be; after the models have
    // loaded, so that the recognizer choice which follows on the main thread finds them ready.
    // A load that takes longer than this is waited for by the choice.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    const auto latest = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (spares->busy() && std::chrono::steady_clock::now() < latest)
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    co_return Authorization::authorized;
}

std::shared_ptr<Recognizer> Sphinx::recognizer(const QString& locale)
{
    const std::optional<SphinxModel> found = model(locale);
    if (!found)
        return nullptr;
    return std::make_shared<SphinxRecognizer>(locale, *found, m_spares);
}

QStringList Sphinx::installed() const
{
    QStringList locales;
    const auto consider = [this, &locales](const QString& locale) {
        if (!locale.isEmpty() && !locales.contains(locale) && model(locale))
            locales.append(locale);
    };
    for (const QString& folder : m_folders) {
        for (const QString& name : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (localeShape().match(name).hasMatch())
                consider(canonical(name));
        }
    }
    consider(QStringLiteral("en-US"));
    return locales;
}

bool Sphinx::preloaded(const QString& locale) const
{
    return m_spares->preloaded(canonical(locale));
}

Sphinx::Loads Sphinx::loads() const
{
    return m_spares->loads();
}

std::optional<SphinxModel> Sphinx::model(const QString& locale) const
{
    for (const QString& folder : m_folders) {
        for (const QString& name : {locale, locale.toLower()}) {
            if (auto found = discover(QDir(folder).filePath(name), locale))
                return found;
        }
    }
    if (locale == QLatin1String("en-US"))
        return discover(systemFolder() + QLatin1String("/en-us"), locale);
    return std::nullopt;
}
