// Owns Murmurline's name on the session bus and never answers a call: a Murmurline that hangs,
// or another program under its name. Prints "ready" once it holds the name, and "Activate" for
// every call it leaves unanswered.

#include "app/instance.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QList>
#include <QVariantMap>
#include <cstdio>

class Silent : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public slots:
    void Activate(const QVariantMap& platformData)
    {
        Q_UNUSED(platformData);
        setDelayedReply(true);
        m_held << message();
        std::puts("Activate");
        std::fflush(stdout);
    }

private:
    QList<QDBusMessage> m_held;
};

int main(int argc, char** argv)
{
    const QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Silent silent;
    if (!bus.registerObject(QLatin1String(Instance::path), &silent,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QLatin1String(Instance::name)))
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

#include "silentowner.moc"
