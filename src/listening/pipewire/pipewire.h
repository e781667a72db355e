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

    QCoro::Task<Outcome<Content>> content() override;
    std::unique_ptr<Stream> stream(const Filter& filter, const Configuration& configuration,
                                   std::function<void(Failure)> stopped) override;

private:
    QString m_remote;
};
