#pragma once

#include <QMetaObject>
#include <QObject>

namespace pipewire {

// Wakes a coroutine waiting on the main thread; PipeWire's loop thread fires it through wake().
class Relay : public QObject {
    Q_OBJECT
signals:
    void finished();
};

// Safe from any thread: the signal is emitted on the relay's own (main) thread.
inline void wake(Relay* relay)
{
    if (relay)
        QMetaObject::invokeMethod(relay, &Relay::finished, Qt::QueuedConnection);
}

} // namespace pipewire
