#pragma once

#include "listening/capture.h"

#include <QString>

// The capture service on a PipeWire server. Listing takes one snapshot of the server's registry;
// capture links every playback stream of the chosen application into one capture stream of our
// own. PipeWire's own headers stay inside this folder's sources.
class PipeWire : public Capture {
public:
    // `remote` names the server's socket (a name in the runtime directory or an absolute path);
    // empty means the one the environment names, as for every PipeWire client.
    explicit PipeWire(QString remote = {});
    ~PipeWire() override;

    QCoro::Task<Outcome<Snapshot>> snapshot() override;
    std::unique_ptr<CaptureStream> stream(const App& application, const AudioServer& server,
                                          std::function<void(Failure)> stopped) override;

private:
    QString m_remote;
};
