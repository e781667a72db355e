#pragma once

#include <QObject>

// A cooperative cancellation request shared by a task and whoever may cancel it. Waiting code
// checks it after each wait; long operations listen for the signal to abort early.
class Cancellation : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool cancelled() const { return m_cancelled; }
    // Idempotent: the signal is emitted on the first request only.
    void cancel()
    {
        if (m_cancelled)
            return;
        m_cancelled = true;
        emit requested();
    }

signals:
    void requested();

private:
    bool m_cancelled = false;
};
