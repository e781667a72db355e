/*
 * Wires the backends to one Coach and hands it the notice and label of the final-text model.
 */
#include "session/program.h"

#include "listening/listener.h"
#include "listening/whisperloader.h"

#include <memory>
#include <utility>

Program::Program(LocalModel::Settings settings, QString remote)
    : model(std::move(settings)), finals(whisperLoader()), pipewire(std::move(remote)),
      coach(model, pipewire, [this] { return std::make_unique<Listener>(speech, pipewire); })
{
    const auto tell = [this] {
        coach.setSpeechNotice(finals.notice());
        coach.setSpeechName(finals.label());
    };
    // The signal reports only later changes, so the first values are passed here.
    tell();
    // The coach as context ends the connection when it is destroyed, before `finals`.
    QObject::connect(&finals, &Finals::noticeChanged, &coach, tell);
}
