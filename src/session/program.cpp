#include "session/program.h"

#include "listening/listener.h"

#include <memory>
#include <utility>

Program::Program(LocalModel::Settings settings, QString remote)
    : model(std::move(settings)), pipewire(std::move(remote)),
      coach(model, pipewire, [this] { return std::make_unique<Listener>(sphinx, pipewire); })
{
}
