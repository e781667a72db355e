/*
 * Forwards each call to the shared AppCapture without a check or state of its own, so the
 * constructor must be given a capture that is not null.
 */
#include "listening/pipewire/stream.h"

#include "listening/pipewire/appcapture.h"

namespace pipewire {

PipeWireStream::PipeWireStream(std::shared_ptr<AppCapture> capture) : m_capture(std::move(capture))
{
}

PipeWireStream::~PipeWireStream()
{
    m_capture->shutdown();
}

std::optional<Failure> PipeWireStream::deliverTo(std::function<void(const Chunk&)> sink)
{
    return m_capture->deliverTo(std::move(sink));
}

void PipeWireStream::watchFeed(std::function<void(bool fed)> watcher)
{
    m_capture->watchFeed(std::move(watcher));
}

QCoro::Task<std::optional<Failure>> PipeWireStream::open()
{
    // Not a coroutine itself: the capture's task is returned as it is and holds no reference to
    // this object.
    return m_capture->open();
}

QCoro::Task<std::optional<Failure>> PipeWireStream::close()
{
    return m_capture->close();
}

void PipeWireStream::closeNow()
{
    m_capture->closeNow();
}

} // namespace pipewire
