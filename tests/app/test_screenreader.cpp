#include "desktop.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QMap>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

namespace {

// An object on the accessibility bus: the connection that serves it and its path.
struct Reference {
    QString service;
    QDBusObjectPath path;

    bool operator==(const Reference& other) const
    {
        return service == other.service && path == other.path;
    }
};

QDBusArgument& operator<<(QDBusArgument& argument, const Reference& reference)
{
    argument.beginStructure();
    argument << reference.service << reference.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Reference& reference)
{
    argument.beginStructure();
    argument >> reference.service >> reference.path;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(Reference)

namespace {

const QString accessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString component = QStringLiteral("org.a11y.atspi.Component");
// AT-SPI's coordinates relative to the screen.
constexpr uint screenCoordinates = 0;

// Reads the accessibility tree as a screen reader does, over AT-SPI's own bus.
class Reader {
public:
    explicit Reader(const QString& address)
        : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("accessibility")))
    {
    }
    ~Reader() { QDBusConnection::disconnectFromBus(m_bus.name()); }

    bool connected() const { return m_bus.isConnected(); }

    // The registry's applications.
    QList<Reference> applications() const
    {
        return children({QStringLiteral("org.a11y.atspi.Registry"),
                         QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))});
    }

    QList<Reference> children(const Reference& at) const
    {
        return reply<QList<Reference>>(at, accessible, QStringLiteral("GetChildren"), {});
    }

    QString name(const Reference& at) const
    {
        return property(at, QStringLiteral("Name")).toString();
    }

    QString role(const Reference& at) const
    {
        return reply<QString>(at, accessible, QStringLiteral("GetRoleName"), {});
    }

    Reference parent(const Reference& at) const
    {
        return qdbus_cast<Reference>(property(at, QStringLiteral("Parent")));
    }

    QRect extents(const Reference& at) const
    {
        return reply<QRect>(at, component, QStringLiteral("GetExtents"), {screenCoordinates});
    }

    // The deepest object under a point of the screen.
    Reference at(const Reference& within, QPoint point) const
    {
        return reply<Reference>(within, component, QStringLiteral("GetAccessibleAtPoint"),
                                {point.x(), point.y(), screenCoordinates});
    }

    // The first object below `from`, depth first, with this role and name.
    std::optional<Reference> find(const Reference& from, const QString& role, const QString& name,
                                  int depth = 0) const
    {
        if (this->role(from) == role && this->name(from) == name)
            return from;
        if (depth > 30)
            return std::nullopt;
        for (const Reference& child : children(from)) {
            if (auto found = find(child, role, name, depth + 1))
                return found;
        }
        return std::nullopt;
    }

    QString actionName(const Reference& on, int index) const
    {
        return reply<QString>(on, QStringLiteral("org.a11y.atspi.Action"),
                              QStringLiteral("GetName"), {index});
    }

    bool act(const Reference& on, int index) const
    {
        return reply<bool>(on, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"),
                           {index});
    }

    // Every object below `from` in reading order, as role and name.
    QList<std::pair<QString, QString>> flatten(const Reference& from, int depth = 0) const
    {
        QList<std::pair<QString, QString>> all{{role(from), name(from)}};
        if (depth > 30)
            return all;
        for (const Reference& child : children(from))
            all += flatten(child, depth + 1);
        return all;
    }

private:
    QDBusMessage call(const Reference& at, const QString& interface, const QString& method,
                      const QVariantList& arguments) const
    {
        QDBusMessage message =
            QDBusMessage::createMethodCall(at.service, at.path.path(), interface, method);
        message.setArguments(arguments);
        return m_bus.call(message, QDBus::Block, 10000);
    }

    template <typename T>
    T reply(const Reference& at, const QString& interface, const QString& method,
            const QVariantList& arguments) const
    {
        const QDBusReply<T> answer = call(at, interface, method, arguments);
        return answer.isValid() ? answer.value() : T();
    }

    QVariant property(const Reference& at, const QString& name) const
    {
        const QDBusReply<QDBusVariant> answer =
            call(at, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                 {accessible, name});
        return answer.isValid() ? answer.value().variant() : QVariant();
    }

    QDBusConnection m_bus;
};

QString text(const QRect& rect)
{
    return QStringLiteral("%1,%2 %3x%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

// The program on a desktop of its own with AT-SPI running, as when a screen reader is on, and
// without a model server.
class ReadProgram {
public:
    ~ReadProgram()
    {
        if (program.state() == QProcess::NotRunning)
            return;
        program.terminate();
        if (!program.waitForFinished(10000))
            program.kill();
        program.waitForFinished(10000);
    }

    // Empty once the window is on the desktop and its frame in the accessibility tree, or what
    // went wrong.
    QString start(const QString& settings, const QStringList& model, const QString& scale)
    {
        if (bus.address().isEmpty())
            return QStringLiteral("dbus-daemon (scripts/setup.sh installs dbus) did not start");
        if (!desktop.ready())
            return QStringLiteral("Xvfb did not start");
        if (!runtime.isValid())
            return QStringLiteral("no folder for AT-SPI's bus");
        const QString address = accessibilityBus();
        if (address.isEmpty())
            return QStringLiteral("AT-SPI's bus (scripts/setup.sh installs at-spi2-core) did "
                                  "not start");
        reader = std::make_unique<Reader>(address);
        if (!reader->connected())
            return QStringLiteral("no connection to AT-SPI's bus");

        QProcessEnvironment environment =
            programEnvironment(QStringLiteral("xcb"), desktop.name(), bus.address(), settings);
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
        // As when a screen reader runs: Qt's bridge to AT-SPI is on.
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(MURMURLINE_BINARY), model);
        if (!program.waitForStarted(10000))
            return QStringLiteral("the program did not start");
        if (!QTest::qWaitFor([&] { return (window = desktop.client().find()) != XCB_WINDOW_NONE; },
                             30000))
            return QStringLiteral("no window: ") + ending(program);
        if (!QTest::qWaitFor(
                [&] {
                    for (const Reference& application : reader->applications()) {
                        if (reader->name(application) == QLatin1String("Murmurline"))
                            frame = reader->find(application, QStringLiteral("frame"),
                                                 QStringLiteral("Murmurline"));
                    }
                    return frame.has_value();
                },
                30000))
            return QStringLiteral("the window is not in the accessibility tree");
        return {};
    }

    // Closes the window as a window manager does; how the program ended.
    QString close()
    {
        desktop.client().close(window);
        return ending(program);
    }

    Desktop desktop{QStringLiteral("1920x1080")};
    std::unique_ptr<Reader> reader;
    xcb_window_t window = XCB_WINDOW_NONE;
    std::optional<Reference> frame;

private:
    // The session bus starts AT-SPI's own bus on demand: for this display, with its socket in
    // a folder of this test's.
    QString accessibilityBus() const
    {
        const QString name = QStringLiteral("session");
        QString address;
        {
            QDBusConnection session = QDBusConnection::connectToBus(bus.address(), name);
            QDBusMessage update = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"),
                QStringLiteral("UpdateActivationEnvironment"));
            update << QVariant::fromValue(QMap<QString, QString>{
                {QStringLiteral("DISPLAY"), QString::fromLatin1(desktop.name())},
                {QStringLiteral("XDG_RUNTIME_DIR"), runtime.path()}});
            if (session.call(update).type() == QDBusMessage::ReplyMessage) {
                const QDBusReply<QString> reply = session.call(QDBusMessage::createMethodCall(
                    QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                    QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
                if (reply.isValid())
                    address = reply.value();
            }
        }
        QDBusConnection::disconnectFromBus(name);
        return address;
    }

    SessionBus bus;
    QTemporaryDir runtime;
    QProcess program;
};

} // namespace

// The real program as a screen reader or a screen magnifier on X11 meets it: through AT-SPI.
class TestScreenReader : public QObject {
    Q_OBJECT

    QTemporaryDir settings;
    QStringList closedModel;

private slots:
    void initTestCase()
    {
        qDBusRegisterMetaType<Reference>();
        qDBusRegisterMetaType<QList<Reference>>();
        qDBusRegisterMetaType<QMap<QString, QString>>();
        QVERIFY(settings.isValid());
        // No model answers, so the cards come from the practice guide.
        closedModel = modelless();
        QVERIFY(!closedModel.isEmpty());
    }

    // Where things are is told in screen pixels, also when the window is scaled: the window is
    // where X has it, and what lies under a control's centre is that control.
    void positionsInScreenPixels_data()
    {
        QTest::addColumn<QString>("scale");
        QTest::newRow("100 %") << QStringLiteral("1");
        QTest::newRow("125 %") << QStringLiteral("1.25");
        QTest::newRow("200 %") << QStringLiteral("2");
    }

    void positionsInScreenPixels()
    {
        QFETCH(QString, scale);
        ReadProgram read;
        const QString failure = read.start(settings.path(), closedModel, scale);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const Reader& reader = *read.reader;

        // Without a window manager the frame is the window's own area.
        const QRect onScreen = read.desktop.client().geometry(read.window);
        const QRect told = reader.extents(*read.frame);
        QVERIFY2(qAbs(told.x() - onScreen.x()) <= 1 && qAbs(told.y() - onScreen.y()) <= 1 &&
                     qAbs(told.width() - onScreen.width()) <= 1 &&
                     qAbs(told.height() - onScreen.height()) <= 1,
                 qPrintable(text(told) + QStringLiteral(" told, on screen ") + text(onScreen)));

        const std::optional<Reference> button = reader.find(
            *read.frame, QStringLiteral("push button"), QStringLiteral("Choose meeting app"));
        QVERIFY(button);
        const QRect extents = reader.extents(*button);
        QVERIFY2(!extents.isEmpty() && told.contains(extents), qPrintable(text(extents)));
        // The deepest object there is the button or a part of it.
        Reference under = reader.at(*read.frame, extents.center());
        for (int depth = 0; depth < 10 && !under.path.path().isEmpty() && !(under == *button) &&
                            !(under == *read.frame);
             ++depth)
            under = reader.parent(under);
        QCOMPARE(under.path.path(), button->path.path());
        QCOMPARE(read.close(), QStringLiteral("exit 0"));
    }

    // A screen reader's "activate" on a practice chip coaches its question, and the three
    // cards can be read under their headings.
    void practiceByActivation()
    {
        ReadProgram read;
        const QString failure = read.start(settings.path(), closedModel, QStringLiteral("1"));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const Reader& reader = *read.reader;
        const std::optional<Reference> chip = reader.find(
            *read.frame, QStringLiteral("push button"), QStringLiteral("Second location"));
        QVERIFY(chip);
        QCOMPARE(reader.actionName(*chip, 0), QStringLiteral("Press"));
        QVERIFY(reader.act(*chip, 0));

        // Each tag is followed by its card's text.
        const QStringList tags{QStringLiteral("SAY"), QStringLiteral("ASK NEXT"),
                               QStringLiteral("CHECK")};
        QStringList cards;
        QVERIFY(QTest::qWaitFor(
            [&] {
                cards.clear();
                const QList<std::pair<QString, QString>> tree = reader.flatten(*read.frame);
                for (qsizetype i = 0; i + 1 < tree.size(); ++i) {
                    if (tree[i].first == QLatin1String("heading") &&
                        tags.contains(tree[i].second) &&
                        tree[i + 1].first == QLatin1String("label"))
                        cards << tree[i].second + u':' + tree[i + 1].second;
                }
                return cards.size() == 3;
            },
            10000));
        for (int position = 0; position < 3; ++position) {
            QVERIFY2(cards[position].startsWith(tags[position] + u':') &&
                         cards[position].size() > tags[position].size() + 10,
                     qPrintable(cards.join(u'|')));
        }
        QCOMPARE(read.close(), QStringLiteral("exit 0"));
    }
};

QTEST_GUILESS_MAIN(TestScreenReader)
#include "test_screenreader.moc"
