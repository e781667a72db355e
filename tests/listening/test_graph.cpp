/*
 * Replays recorded registry objects into a Graph and checks which process owns each playback
 * stream, which ports get linked and which process a Follower keeps to. init() gives every case a
 * new graph and a kernel that answers from the same record; the case then adds or removes objects,
 * or changes those answers, before it asks. In the replay add() comes first with the announced
 * properties, and describe() brings the full ones where add() asked for them. Ownership is worked
 * out on each call from graph and kernel together, so an earlier result does not follow later
 * changes.
 */
#include "listening/pipewire/graph.h"
#include "listening/pipewire/kernel.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <set>

using namespace pipewire;

namespace {

// The kernel's answers as recorded beside the registry, changeable per case.
class RecordedKernel final : public Kernel {
public:
    // 0 means that no PulseAudio server answers.
    qint32 pulse = 0;
    std::map<qint32, int> connected;
    std::map<qint32, std::string> executables;
    // A process listed here has exited and has no executable any more, even if its path is still
    // in executables.
    std::set<qint32> ended;
    // From a process's id outside to its id inside its namespace. A process that is not listed
    // answers with its own id.
    std::map<qint32, qint32> namespaced;

    qint32 pulseServer() override { return pulse; }
    int connections(qint32 pid, qint32 server) override
    {
        // Connections are known for the recorded server alone; any other server, or a process not
        // listed, gives 0.
        return server == pulse && connected.count(pid) ? connected.at(pid) : 0;
    }
    std::string executable(qint32 pid) override
    {
        return ended.count(pid) || !executables.count(pid) ? std::string() : executables.at(pid);
    }
    bool exited(qint32 pid) override { return ended.count(pid) > 0; }
    qint32 innermost(qint32 pid) override
    {
        return namespaced.count(pid) ? namespaced.at(pid) : pid;
    }
};

// A value that is not a JSON string turns into empty text, since toString() does not convert
// numbers. Process ids in the properties therefore have to be recorded as strings.
Properties properties(const QJsonObject& object)
{
    Properties result;
    for (auto item = object.begin(); item != object.end(); ++item)
        result[item.key().toStdString()] = item.value().toString().toStdString();
    return result;
}

const QString clientType = QStringLiteral("PipeWire:Interface:Client");
const QString nodeType = QStringLiteral("PipeWire:Interface:Node");
const QString portType = QStringLiteral("PipeWire:Interface:Port");

} // namespace

// The graph's bookkeeping and rules on registry events recorded from a real PipeWire with
// pipewire-pulse (tests/data/pipewire-registry.json): two pw-play and three paplay processes,
// three of which claim another process's id. No daemon is needed.
class TestGraph : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void owners_data();
    void owners();
    void sandboxed_data();
    void sandboxed();
    void describedOnly();
    void bookkeeping();
    void links();
    void restart_data();
    void restart();

private:
    // Feeds every recorded object (but `left`) as the registry announces it and, with
    // `describe`, its full properties as binding brings them.
    void feed(const std::set<uint32_t>& left = {}, bool describe = true);
    // A name missing from the record gives 0 instead of failing.
    qint32 pid(const char* name) const { return m_processes.value(QLatin1String(name)).toInt(); }

    // The three recorded parts are loaded once and only read afterwards. The graph, the kernel and
    // the change count are renewed for each case, so no case sees what another did.
    QJsonObject m_processes;
    QJsonArray m_objects;
    QJsonObject m_kernel;
    Graph m_graph;
    RecordedKernel m_recorded;
    int m_changes = 0;
};

void TestGraph::initTestCase()
{
    QFile file(QStringLiteral(MURMURLINE_TEST_DATA "/pipewire-registry.json"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QJsonObject recorded = QJsonDocument::fromJson(file.readAll()).object();
    m_processes = recorded.value(QStringLiteral("processes")).toObject();
    m_objects = recorded.value(QStringLiteral("objects")).toArray();
    m_kernel = recorded.value(QStringLiteral("kernel")).toObject();
    // Text that does not parse gives an empty object without any error. This check catches that,
    // and a failure here keeps the cases from running on an empty registry.
    QVERIFY(!m_objects.isEmpty());
}

void TestGraph::init()
{
    m_graph = Graph{};
    m_changes = 0;
    // Has to follow the assignment above, since replacing the graph replaces its callback too.
    m_graph.changed = [this] { ++m_changes; };
    m_recorded = RecordedKernel{};
    m_recorded.pulse = m_kernel.value(QStringLiteral("pulseServer")).toInt();
    const QJsonObject connections = m_kernel.value(QStringLiteral("connections")).toObject();
    for (auto item = connections.begin(); item != connections.end(); ++item)
        m_recorded.connected[item.key().toInt()] = item.value().toInt();
    const QJsonObject executables = m_kernel.value(QStringLiteral("executables")).toObject();
    for (auto item = executables.begin(); item != executables.end(); ++item)
        m_recorded.executables[item.key().toInt()] = item.value().toString().toStdString();
}

void TestGraph::feed(const std::set<uint32_t>& left, bool describe)
{
    for (const QJsonValue& value : m_objects) {
        const QJsonObject object = value.toObject();
        const auto id = uint32_t(object.value(QStringLiteral("id")).toInt());
        // An object left out is never announced, so the graph looks as if it had already gone.
        if (left.count(id))
            continue;
        const QString type = object.value(QStringLiteral("type")).toString();
        Properties all = properties(object.value(QStringLiteral("props")).toObject());
        // The registry's announcement carries only a few properties; the process ids come
        // with the full ones.
        Properties announced = all;
        // Ports keep all their properties, because they are not bound and no description follows
        // to complete them.
        if (type != portType) {
            announced.erase("application.process.id");
            announced.erase("pipewire.sec.pid");
        }
        // The result tells the caller whether to bind the object for its full properties: yes for
        // clients and nodes, no for ports.
        const bool bind = m_graph.add(id, type.toStdString(), announced);
        QCOMPARE(bind, type == clientType || type == nodeType);
        if (bind && describe)
            m_graph.describe(id, all);
    }
}

void TestGraph::owners_data()
{
    // Registry ids to withhold from the replay.
    QTest::addColumn<QList<int>>("left");
    QTest::addColumn<bool>("pulse");
    QTest::addColumn<int>("node");
    QTest::addColumn<QString>("owner"); // the process's key in the record; empty for nobody
    QTest::addColumn<QString>("name");

    const QString zoom = QStringLiteral("Zoom Workplace");
    QTest::newRow("native stream") << QList<int>{} << true << 37 << "zoom" << zoom;
    QTest::newRow("native stream claiming another process")
        << QList<int>{} << true << 49 << QString() << QString();
    QTest::newRow("PulseAudio stream claimed by two connections")
        << QList<int>{} << true << 51 << QString() << QString();
    QTest::newRow("the second of them") << QList<int>{} << true << 62 << QString() << QString();
    QTest::newRow("PulseAudio stream claiming a native process")
        << QList<int>{} << true << 63 << QString() << QString();
    // Node 51 has no owner while two connections claim the same process. With 60 and 62 withheld
    // the claim stands alone, and the stream goes to teams.
    QTest::newRow("PulseAudio stream once the rival connection has gone")
        << QList<int>{60, 62} << true << 51 << "teams" << QStringLiteral("Teams");
    // Even the uncontested claim is refused when no server can confirm the connection. The native
    // stream in the next row keeps its owner, as it does not depend on PulseAudio.
    QTest::newRow("PulseAudio stream, no PulseAudio server answers")
        << QList<int>{60, 62} << false << 51 << QString() << QString();
    QTest::newRow("native stream, no PulseAudio server answers")
        << QList<int>{} << false << 37 << "zoom" << zoom;
}

void TestGraph::owners()
{
    QFETCH(QList<int>, left);
    QFETCH(bool, pulse);
    QFETCH(int, node);
    QFETCH(QString, owner);
    QFETCH(QString, name);

    if (!pulse)
        m_recorded.pulse = 0;
    feed(std::set<uint32_t>(left.begin(), left.end()));
    // A node that is not in the graph has no owner either, so without this check a row that
    // expects nobody could pass for the wrong reason.
    QVERIFY(m_graph.nodes.count(uint32_t(node)));
    const std::map<uint32_t, Owner> owned = pipewire::owners(m_graph, m_recorded);
    const auto found = owned.find(uint32_t(node));
    if (owner.isEmpty()) {
        // The message is built whether or not the check passes, so it must not read found->second
        // when nothing was found.
        QVERIFY2(found == owned.end(),
                 found == owned.end() ? "" : qPrintable(QString::number(found->second.pid)));
        return;
    }
    QVERIFY(found != owned.end());
    QCOMPARE(found->second.pid, pid(owner.toLatin1().constData()));
    QCOMPARE(found->second.name, name);
}

void TestGraph::sandboxed_data()
{
    // The process id the client states about itself; a negative value stands for text that is not
    // a number.
    QTest::addColumn<int>("claim");
    QTest::addColumn<bool>("owned");
    // A sandboxed native client names itself by its id inside its namespace.
    QTest::newRow("its id in its sandbox") << 2 << true;
    QTest::newRow("its id outside") << 4321 << true;
    QTest::newRow("another process") << 3 << false;
    QTest::newRow("not a number") << -1 << false;
}

void TestGraph::sandboxed()
{
    QFETCH(int, claim);
    QFETCH(bool, owned);

    // Process 4321 is 2 inside its namespace, so the claims "2" and "4321" both name it. "3"
    // matches neither, and "two" is no id at all.
    m_recorded.namespaced[4321] = 2;
    const std::string claimed = claim < 0 ? std::string("two") : std::to_string(claim);
    m_graph.add(700, clientType.toStdString(), {});
    m_graph.describe(700, {{"pipewire.sec.pid", "4321"}, {"application.process.id", claimed}});
    m_graph.add(701, nodeType.toStdString(), {{"media.class", "Stream/Output/Audio"}});
    // client.id ties the stream to client 700, whose process id and claim decide the owner.
    m_graph.describe(701, {{"media.class", "Stream/Output/Audio"}, {"client.id", "700"}});
    const auto found = pipewire::owners(m_graph, m_recorded);
    QCOMPARE(found.count(701), std::size_t(owned ? 1 : 0));
    // The owner is given by its id outside the sandbox, even when the claim was 2.
    if (owned)
        QCOMPARE(found.at(701).pid, 4321);
}

void TestGraph::describedOnly()
{
    // Until binding brought the full properties, no stream has an owner: the few that the
    // registry announces say nothing about the process, and a claim may still come.
    feed({}, false);
    // The announcement is enough for a stream to be kept; it is only its owner that has to wait.
    QCOMPARE(m_graph.nodes.size(), std::size_t(5));
    QVERIFY(pipewire::owners(m_graph, m_recorded).empty());
}

void TestGraph::bookkeeping()
{
    feed();
    QCOMPARE(m_graph.nodes.size(), std::size_t(5));
    QCOMPARE(m_graph.clients.size(), std::size_t(10));
    QCOMPARE(m_graph.ports.size(), std::size_t(10));
    // Taken after the replay, so the checks below measure just what the following calls add.
    const int changes = m_changes;
    QVERIFY(changes > 0);

    // Other interfaces and nodes that are no playback streams are not kept.
    QVERIFY(!m_graph.add(900, "PipeWire:Interface:Link", {}));
    QVERIFY(!m_graph.add(901, nodeType.toStdString(), {{"media.class", "Audio/Sink"}}));
    // add() returns false for ports it keeps as well, so the result alone does not show that these
    // two were turned away. The unchanged count does: one is a monitor port, the other names no
    // readable node.
    QVERIFY(
        !m_graph.add(902, portType.toStdString(), {{"node.id", "37"}, {"port.monitor", "true"}}));
    QVERIFY(!m_graph.add(903, portType.toStdString(), {{"node.id", "nine"}}));
    QCOMPARE(m_changes, changes);
    // A description for an object that is not kept changes nothing.
    m_graph.describe(900, {});
    QCOMPARE(m_changes, changes);

    m_graph.remove(44);
    QVERIFY(!m_graph.ports.count(44));
    m_graph.remove(37);
    QVERIFY(!m_graph.nodes.count(37));
    QVERIFY(!pipewire::owners(m_graph, m_recorded).count(37));
    // One notification for the port and one for the node. Removing an id the graph does not hold
    // gives none.
    QCOMPARE(m_changes, changes + 2);
    m_graph.remove(12345);
    QCOMPARE(m_changes, changes + 2);
}

void TestGraph::links()
{
    feed();
    // Our capture node and its two inputs.
    constexpr uint32_t capture = 800;
    // Node 800 itself is never added: hasInputs() turns true from the ports that name it in
    // node.id.
    QVERIFY(!pipewire::hasInputs(m_graph, capture));
    m_graph.add(801, portType.toStdString(),
                {{"node.id", "800"}, {"port.direction", "in"}, {"audio.channel", "FL"}});
    m_graph.add(802, portType.toStdString(),
                {{"node.id", "800"}, {"port.direction", "in"}, {"audio.channel", "FR"}});
    QVERIFY(pipewire::hasInputs(m_graph, capture));

    // Worked out once for the whole case, since the port added later changes the links but not who
    // owns the stream.
    const auto owned = pipewire::owners(m_graph, m_recorded);
    // Zoom's stream has ports FL and FR (ids 44, 45): left to left, right to right.
    QCOMPARE(pipewire::feeds(m_graph, owned, pid("zoom"), capture), (Links{{44, 801}, {45, 802}}));
    // The stream that claims Zoom's process is not among them, nor is any other.
    QCOMPARE(pipewire::feeds(m_graph, owned, pid("music"), capture), Links{});
    // In the full replay the claim to the Teams process is contested, so its stream has no owner
    // and nothing is linked.
    QCOMPARE(pipewire::feeds(m_graph, owned, pid("teams"), capture), Links{});

    // A mono output feeds both inputs.
    m_graph.add(46, portType.toStdString(),
                {{"node.id", "37"}, {"port.direction", "out"}, {"audio.channel", "MONO"}});
    QCOMPARE(pipewire::feeds(m_graph, owned, pid("zoom"), capture),
             (Links{{44, 801}, {45, 802}, {46, 801}, {46, 802}}));
}

void TestGraph::restart_data()
{
    QTest::addColumn<bool>("ended");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("executable");
    QTest::addColumn<bool>("self");
    // A new process is followed only if the old one has exited, the name and the executable both
    // match, and it is not this program. Each row after the first breaks exactly one of these
    // conditions.
    QTest::addColumn<bool>("followed");

    const QString zoom = QStringLiteral("Zoom Workplace");
    const QString cat = QStringLiteral("/usr/bin/pw-cat");
    QTest::newRow("same name and executable") << true << zoom << cat << false << true;
    QTest::newRow("beside the running one") << false << zoom << cat << false << false;
    QTest::newRow("another name") << true << QStringLiteral("Firefox") << cat << false << false;
    QTest::newRow("another executable")
        << true << zoom << QStringLiteral("/usr/bin/pacat") << false << false;
    QTest::newRow("this program itself") << true << zoom << cat << true << false;
}

void TestGraph::restart()
{
    QFETCH(bool, ended);
    QFETCH(QString, name);
    QFETCH(QString, executable);
    QFETCH(bool, self);
    QFETCH(bool, followed);

    feed();
    const qint32 zoom = pid("zoom");
    constexpr qint32 next = 99999;
    // The id that follow() takes for this program. With self set it equals the newcomer's, so the
    // new stream counts as our own playback; 1 belongs to neither process.
    const qint32 own = self ? next : 1;
    Follower follower(zoom);
    // This call has to come while the chosen process still plays. The follower was given only an
    // id, and once the stream and the process are gone, their name and executable can no longer be
    // looked up for comparison.
    QCOMPARE(follower.follow(pipewire::owners(m_graph, m_recorded), m_recorded, own), zoom);

    // The chosen process's stream goes, and a new process starts playing.
    m_graph.remove(37);
    m_graph.remove(39);
    // From here on the kernel reports the old process as exited and returns no executable for it.
    if (ended)
        m_recorded.ended.insert(zoom);
    m_recorded.executables[next] = executable.toStdString();
    m_graph.add(700, clientType.toStdString(), {});
    m_graph.describe(700, {{"pipewire.sec.pid", std::to_string(next)},
                           {"application.process.id", std::to_string(next)}});
    m_graph.add(701, nodeType.toStdString(), {{"media.class", "Stream/Output/Audio"}});
    m_graph.describe(701, {{"media.class", "Stream/Output/Audio"},
                           {"client.id", "700"},
                           {"application.name", name.toStdString()}});
    const auto owned = pipewire::owners(m_graph, m_recorded);
    // The new stream has an owner in every row, so when it is not followed the decision is the
    // follower's and not the result of a missing owner.
    QCOMPARE(owned.at(701).pid, next);
    // Without a match follow() keeps returning the old id, even when that process has exited.
    QCOMPARE(follower.follow(owned, m_recorded, own), followed ? next : zoom);
}

QTEST_GUILESS_MAIN(TestGraph)
#include "test_graph.moc"
