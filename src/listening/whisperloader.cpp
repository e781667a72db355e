/*
 * Wraps a loaded WhisperModel as a Transcriber: the loader reads the folder, passes a failure on
 * unchanged, and on success gives a transcriber that shares the model.
 */
#include "listening/whisperloader.h"

#include "listening/whisper/whisper.h"

#include <utility>

namespace {

class WhisperTranscriber : public Transcriber {
public:
    explicit WhisperTranscriber(std::shared_ptr<const WhisperModel> model)
        : m_model(std::move(model))
    {
    }

    Outcome<Heard> transcribe(const QVector<qint16>& samples, std::stop_token stop) const override
    {
        // Only the text and the dropped mark go on; a cancelled call looks like empty text, so the
        // caller keeps track of its own stop.
        const WhisperResult result = m_model->transcribe(samples, std::move(stop));
        return Heard{result.text, result.dropped};
    }

private:
    std::shared_ptr<const WhisperModel> m_model;
};

} // namespace

TranscriberLoader whisperLoader()
{
    return [](const QString& folder) -> Outcome<std::shared_ptr<const Transcriber>> {
        Outcome<std::shared_ptr<const WhisperModel>> loaded = WhisperModel::load(folder);
        if (!loaded)
            return loaded.failure();
        return std::shared_ptr<const Transcriber>(
            std::make_shared<WhisperTranscriber>(std::move(loaded).value()));
    };
}
