/*
 * Passes each capture call on to a shared AppCapture and keeps no state besides that pointer,
 * which must not be null.
 */
#include "listening/pipewire/stream.h"

#include "listening/pipewire/appcapture.h"

namespace pipewire {

PipeWireStream::PipeWireStream(std::shared_ptr<AppCapture> capture) : m_capture(std::move(capture))
{
}

PipeWireStream::~PipeWireStream()
{
    // Letting go of the pointer would not end the capture while someone else still shares it, so
    // it is told to shut down.
    m_capture->shutdown();
}

std::optional<Failure> PipeWireStream::addOutput(std::function<void(const Chunk&)> sink)
{
    return m_capture->addOutput(std::move(sink));
}

void PipeWireStream::watchFeed(std::function<void(bool fed)> watcher)
{
    m_capture->watchFeed(std::move(watcher));
}

QCoro::Task<std::optional<Failure>> PipeWireStream::startCapture()
{
    return m_capture->startCapture();
}

QCoro::Task<std::optional<Failure>> PipeWireStream::stopCapture()
{
    return m_capture->stopCapture();
}

void PipeWireStream::stopCaptureNow()
{
    m_capture->stopCaptureNow();
}

} // namespace pipewire
