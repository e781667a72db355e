#include "app/instance.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QProcessEnvironment>
#include <QVariantMap>

namespace {

constexpr const char* interfaceName = "org.freedesktop.Application";
// How long a later launch waits for the running one. A busy window answers within a second;
// one that has not answered by then is hung, or is not Murmurline, and the user waits for a
// window.
constexpr int answerWithin = 2000;

// The part of the freedesktop application interface that Murmurline has: being brought forward.
// It opens no files and has no actions, so Open and ActivateAction are not offered.
class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit ApplicationAdaptor(Instance* instance) : QDBusAbstractAdaptor(instance) {}

public slots:
    void Activate(const QVariantMap& platformData)
    {
        emit static_cast<Instance*>(parent())->activated(
            platformData.value(QStringLiteral("desktop-startup-id")).toString());
    }
};

// What a launcher gave this launch to let the window take the focus, passed on as the
// interface defines it.
QVariantMap platformData()
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QVariantMap data;
    const QString startup = environment.value(QStringLiteral("DESKTOP_STARTUP_ID"));
    if (!startup.isEmpty())
        data.insert(QStringLiteral("desktop-startup-id"), startup);
    const QString token = environment.value(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    if (!token.isEmpty())
        data.insert(QStringLiteral("activation-token"), token);
    return data;
}

} // namespace

Instance::Instance(QObject* parent) : QObject(parent)
{
    new ApplicationAdaptor(this);
}

Instance::~Instance()
{
    if (!m_registered)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(QLatin1String(path));
    bus.unregisterService(QLatin1String(name));
}

QString Instance::notice()
{
    return QStringLiteral("Another copy of Murmurline seems to be running but did not answer, so "
                          "this one opened a window of its own. Listen in only one of them.");
}

Instance::Claim Instance::claim()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Outside a desktop session there is nobody to share the name with.
    if (!bus.isConnected() || !bus.interface())
        return Claim::first;
    // The object is there before the name, so that a launch that finds the name finds it too.
    if (!bus.registerObject(QLatin1String(path), this, QDBusConnection::ExportAdaptors))
        return Claim::first;

    // Twice: the owner may quit between our claim and our call.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
            bus.interface()->registerService(QLatin1String(name),
                                             QDBusConnectionInterface::DontQueueService,
                                             QDBusConnectionInterface::DontAllowReplacement);
        // A bus that refuses the name altogether cannot tell two launches apart either.
        if (!reply.isValid() || reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_registered = reply.isValid();
            return Claim::first;
        }

        QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(name), QLatin1String(path),
                                                           QLatin1String(interfaceName),
                                                           QStringLiteral("Activate"));
        call << platformData();
        const QDBusMessage answer = bus.call(call, QDBus::Block, answerWithin);
        if (answer.type() == QDBusMessage::ReplyMessage)
            return Claim::forwarded;
        m_failure = answer.errorMessage();
        const QString error = answer.errorName();
        if (error != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") &&
            error != QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
            break;
    }
    bus.unregisterObject(QLatin1String(path));
    return Claim::unanswered;
}

#include "instance.moc"
