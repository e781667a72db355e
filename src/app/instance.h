#pragma once

#include <QObject>
#include <QString>

// The one Murmurline of a desktop session. It owns the session bus name
// org.murmurline.Murmurline; a later launch finds the name taken and asks its owner to come
// forward (org.freedesktop.Application.Activate) instead of opening a second window that could
// listen as well.
class Instance : public QObject {
    Q_OBJECT
public:
    static constexpr const char* name = "org.murmurline.Murmurline";
    static constexpr const char* path = "/org/murmurline/Murmurline";

    enum class Claim {
        first,      // the name is ours, or there is no session bus to share it on
        forwarded,  // the running Murmurline was asked to come forward
        unanswered, // the name is taken, but its owner did not answer within about 2 s
    };

    explicit Instance(QObject* parent = nullptr);
    ~Instance() override;

    // Claims the name on the session bus, or hands the launch to the one that holds it.
    Claim claim();
    // Why the owner of the name did not answer, fit to show.
    QString failure() const { return m_failure; }
    // What the window of a launch whose claim went unanswered says once.
    static QString notice();

signals:
    // A later launch asked for the window, with the startup id a launcher gave it, if any.
    void activated(const QString& startupId);

private:
    bool m_registered = false;
    QString m_failure;
};
