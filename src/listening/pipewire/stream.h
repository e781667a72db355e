#pragma once

#include "listening/capture.h"

#include <memory>

namespace pipewire {

class AppCapture;

// The capture stream that the Listener holds: hands each call to one application's capture, and
// shuts that down when let go (a coroutine still running keeps the capture itself alive).
class PipeWireStream final : public CaptureStream {
public:
    explicit PipeWireStream(std::shared_ptr<AppCapture> capture);
    ~PipeWireStream() override;

    std::optional<Failure> deliverTo(std::function<void(const Chunk&)> sink) override;
    void watchFeed(std::function<void(bool fed)> watcher) override;
    QCoro::Task<std::optional<Failure>> open() override;
    QCoro::Task<std::optional<Failure>> close() override;
    void closeNow() override;

private:
    std::shared_ptr<AppCapture> m_capture;
};

} // namespace pipewire
