#include "listening/sphinx/utterance.h"

#include "listening/audio.h"
#include "listening/sphinx/cepstralmean.h"
#include "listening/sphinx/decoder.h"

#include <QVector>
#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace sphinx {

namespace {

using namespace std::chrono_literals;

// How finely the end of speech is looked for between decoder calls.
constexpr qsizetype slice = audio::samples(30ms);
// The hypothesis is read every other slice: reading it costs about a tenth of the decoding, and
// the last partial still comes within 60 ms of the decoder settling on it.
constexpr int slicesPerPartial = 2;
// No audio for this long counts as silence, so that an utterance still ends when the
// application stops playing altogether.
constexpr std::chrono::milliseconds patience = 500ms;
// An utterance that never pauses is closed after this much audio.
constexpr std::size_t longest = audio::samples(30s);
// Audio kept from before the decoder noticed the voice, for a second recognizer to hear the
// utterance again: the decoder notices a voice 0.1 s after it starts (-vad_startspeech 10) and
// takes 0.2 s before that into the utterance (-vad_prespeech 20); the rest is a margin for a
// soft first sound.
constexpr qsizetype lead = audio::samples(500ms);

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

// The work of one task on its worker thread: one utterance, from the first audio to its end.
class Utterance {
public:
    Utterance(std::shared_ptr<SphinxDecoder> decoder, std::shared_ptr<Request> request,
              ResultHandler handler)
        : m_decoder(std::move(decoder)), m_ticket(m_decoder->enqueue()),
          m_request(std::move(request)), m_handler(std::move(handler))
    {
    }

    void run(std::stop_token stop)
    {
        const SphinxLease lease(*m_decoder, m_ticket, stop);
        if (!lease)
            return; // cancelled while another task held the decoder
        if (!m_decoder->load()) {
            fail(SpeechError::modelFailed, m_decoder->error());
            return;
        }
        m_decoder->prefer(m_request->contextualStrings);
        m_ps = m_decoder->get();
        m_partials = m_request->reportsHypotheses;
        m_keep = m_request->keepsAudio;
        m_mean.emplace(m_ps, m_decoder->model().acoustic);
        m_mean->resume();

        if (ps_start_utt(m_ps) < 0) {
            fail(SpeechError::startFailed,
                 QStringLiteral("The speech decoder could not start listening."));
            return;
        }
        const QVector<qint16> silence(audio::samples(patience), 0);
        QVector<qint16> chunk;
        for (;;) {
            const Request::Next next = m_request->take(chunk, stop, patience);
            if (stop.stop_requested()) {
                abandon(); // cancelled: nothing more is reported
                return;
            }
            switch (next) {
            case Request::Next::ended:
                conclude();
                return;
            case Request::Next::idle:
                if (m_speaking && feed(silence, stop, false))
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
    // True once the task has ended. Audio after the end of the utterance goes back to the
    // request for the next task, unless it is the silence made up for a pause in the feed.
    bool feed(const QVector<qint16>& samples, const std::stop_token& stop, bool heard = true)
    {
        for (qsizetype at = 0; at < samples.size(); at += slice) {
            if (stop.stop_requested()) {
                abandon();
                return true;
            }
            const qsizetype count = std::min(slice, samples.size() - at);
            const auto first = samples.constData() + at;
            if (heard)
                hold(first, count);
            // Digital silence before any speech teaches the decoder nothing; an application
            // that plays nothing costs almost nothing.
            if (!m_speaking && std::all_of(first, first + count, [](qint16 s) { return s == 0; }))
                continue;
            if (ps_process_raw(m_ps, first, static_cast<size_t>(count), FALSE, FALSE) < 0) {
                abandon();
                fail(SpeechError::decodeFailed,
                     QStringLiteral("The speech decoder could not process audio."));
                return true;
            }
            const bool inSpeech = ps_get_in_speech(m_ps) != 0;
            if (inSpeech)
                m_speaking = true;
            if (!m_speaking)
                continue;
            m_spoken += static_cast<std::size_t>(count);
            if (!inSpeech || m_spoken >= longest) {
                if (heard)
                    m_request->giveBack(samples.mid(at + count));
                conclude();
                return true;
            }
            if (m_partials && ++m_slices % slicesPerPartial == 0) {
                const QString text = format(ps_get_hyp(m_ps, nullptr));
                if (!text.isEmpty() && text != m_last) {
                    m_last = text;
                    m_handler(Recognition{text, false}, std::nullopt);
                }
            }
        }
        return false;
    }

    // Keeps what the request asked to keep: before the voice, only the last `lead` of audio.
    void hold(const qint16* first, qsizetype count)
    {
        if (!m_keep)
            return;
        m_held.append(QVector<qint16>(first, first + count));
        if (!m_speaking && m_held.size() > lead + slice)
            m_held.remove(0, m_held.size() - lead);
    }

    void conclude()
    {
        const std::optional<QString> text = end(true);
        if (!text)
            fail(SpeechError::endFailed,
                 QStringLiteral("The speech decoder could not finish the utterance."));
        else if (text->isEmpty())
            fail(SpeechError::noSpeech, QStringLiteral("No speech detected"));
        else
            m_handler(Recognition{*text, true, std::move(m_held)}, std::nullopt);
    }

    // An utterance cut short teaches the normalisation nothing.
    void abandon() { end(false); }

    // Ends the decoder's utterance: its words when it is `whole` (none when it could not end),
    // and the normalisation learns from it only when it is whole and holds words.
    std::optional<QString> end(bool whole)
    {
        const bool ended = ps_end_utt(m_ps) >= 0;
        const QString text = ended && whole ? format(ps_get_hyp(m_ps, nullptr)) : QString();
        m_mean->conclude(!text.isEmpty());
        if (!ended)
            return std::nullopt;
        return text;
    }

    void fail(SpeechError kind, const QString& description)
    {
        m_handler(std::nullopt, SpeechFailure{kind, description});
    }

    std::shared_ptr<SphinxDecoder> m_decoder;
    quint64 m_ticket;
    std::shared_ptr<Request> m_request;
    ResultHandler m_handler;
    ps_decoder_t* m_ps = nullptr;
    std::optional<CepstralMean> m_mean;
    bool m_partials = true;
    bool m_keep = false;
    QVector<qint16> m_held;
    bool m_speaking = false;
    std::size_t m_spoken = 0;
    int m_slices = 0;
    QString m_last;
};

class SphinxTask : public RecognitionTask {
public:
    explicit SphinxTask(Utterance utterance)
        : m_worker([utterance = std::move(utterance)](std::stop_token stop) mutable {
              utterance.run(std::move(stop));
          })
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

std::shared_ptr<RecognitionTask> recognizeUtterance(std::shared_ptr<SphinxDecoder> decoder,
                                                    std::shared_ptr<Request> request,
                                                    ResultHandler handler)
{
    return std::make_shared<SphinxTask>(
        Utterance(std::move(decoder), std::move(request), std::move(handler)));
}

} // namespace sphinx
