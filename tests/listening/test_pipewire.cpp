/*
 * Plays known tones into a running PipeWire server and checks, by the frequencies found in the
 * captured samples, which application the capture service lists, hears and follows. A typical test
 * starts a player process or a playback stream, polls snapshots until its process id is listed,
 * then builds a capture stream, opens it and waits on what its callbacks have recorded. The
 * callbacks write into one Capturing record, and the waits run the Qt event loop, which queued
 * failure reports need in order to arrive. Players and playback streams belong to the test object
 * and are dropped after each test row.
 */
#include "listening/pipewire/pipewire.h"
#include "support/finish.h"
#include "support/listening/playback.h"
#include "support/simulated.h"
#include "support/voice.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using simulated::Player;
using Layer = simulated::Player::Layer;
// Lets Layer travel through QVariant, which the data tables need for their Layer columns and
// QFETCH for reading them back.
Q_DECLARE_METATYPE(Layer)

namespace {

constexpr int rate = audio::sampleRate;
// The two tones are told apart by their share of the signal. 1250 is not a multiple of 440, so a
// harmonic of the low tone does not land on the high one.
constexpr double low = 440;
constexpr double high = 1250;
// Bounds a hang only: audio flows in real time, but a busy machine delays links and threads.
constexpr int flowDeadline = 60000;

// What one capture stream delivered and reported.
struct Capturing {
    std::unique_ptr<CaptureStream> stream;
    // Everything delivered so far, appended and never trimmed. Its size therefore serves as a
    // clock: rate samples stand for one second of captured audio.
    QVector<qint16> samples;
    int chunks = 0;
    // Filled through the event loop, so a report shows up here only once the test waits or
    // otherwise runs events.
    std::vector<Failure> stops;
    // What the feed watcher was told, in order.
    std::vector<bool> feeds;
    // Goes up at the moment of the report, in whatever thread makes it, before the queued entry
    // reaches stops. The failure callback shares ownership, so the count does not depend on this
    // record still being there.
    std::shared_ptr<int> stopsFromAnyThread = std::make_shared<int>(0);

    // The share of `frequency` in the last half second delivered.
    double recentShare(double frequency) const
    {
        // With less than half a second delivered the position is negative, and mid then returns
        // all the samples there are.
        return voice::share(samples.mid(samples.size() - rate / 2), frequency, rate);
    }
};

// A tone for a playback stream of our own, at 48 kHz.
Playback::Fill toneFill(double frequency)
{
    // The position lives in the closure and carries on from one buffer to the next. Restarting the
    // sine with each buffer would break its phase and spread energy to frequencies the tests
    // measure.
    return [frequency, position = uint64_t(0)](qint16* samples, uint32_t frames) mutable {
        for (uint32_t index = 0; index < frames; ++index, ++position)
            samples[index] = qint16(
                std::lround(0.3 * 32767 *
                            std::sin(2 * std::numbers::pi * frequency * double(position) / 48000)));
    };
}

// Leaves a Unix socket at `path` that nothing listens on, as a server that crashed does.
bool leaveSocket(const QString& path)
{
    // Zeroed as a whole, so the path copied in below, without its terminator, is still followed by
    // a zero byte.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // A name that exactly fills sun_path is refused too, because no room would be left for the
    // terminating zero.
    if (std::size_t(name.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    // bind fails when the path already exists, and more than one data row uses the same socket
    // name. A missing file is fine here, so the result is ignored.
    QFile::remove(path);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (socket < 0)
        return false;
    // Binding creates the socket file and closing does not remove it. Since listen is never
    // called, a later connect finds the file but is refused.
    const bool bound = ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(socket);
    return bound;
}

} // namespace

// The PipeWire capture service against a real headless PipeWire (scripts/pipewire-env.sh).
class TestPipeWire : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase once before the tests and cleanup after each data row, even when a
    // row ended early on a failed check.
    void initTestCase();
    void cleanup();

    // Qt Test pairs a slot with its table by name: discovery runs once for each row that
    // discovery_data adds, and the same holds for the other _data slots.
    void discovery_data();
    void discovery();
    void unreachable_data();
    void unreachable();
    void isolation_data();
    void isolation();
    void claims_data();
    void claims();
    void laterStream();
    void applicationQuits();
    void applicationRestarts();
    void secondCopy();
    void nothingAfterStop();
    void daemonKilled();
    void cycles();

private:
    // A simulated application playing a long tone, with these stream properties.
    Player& play(double frequency, const QString& properties,
                 const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                 Layer layer = Layer::native);
    // A playback stream of our own playing a tone, as `standin`'s (or this process's, without).
    Playback& stream(double frequency, const QByteArray& name,
                     std::shared_ptr<Standin> standin = nullptr);
    // Lists until an application with `pid` is there; its record.
    std::optional<App> await(PipeWire& pipewire, qint32 pid);
    // Builds a stream for `pid` with its callbacks attached but does not open it; the caller does
    // that and decides how it ends.
    std::unique_ptr<Capturing> capture(PipeWire& pipewire, qint32 pid);

    QTemporaryDir m_directory;
    // Held by pointer so that the references play() returns stay valid when a later call makes the
    // vector grow. The same goes for m_streams and stream().
    std::vector<std::unique_ptr<Player>> m_players;
    std::vector<std::unique_ptr<Playback>> m_streams;
    // Wave file by frequency. Looking up a double by exact value works because the keys and the
    // lookups both come from the constants low and high.
    std::map<double, QString> m_tones;
};

// Writes one wave file per tone, for instance 440.wav, and then takes a snapshot to prove that a
// server answers. A failure here makes Qt Test skip the tests, so a missing server gives one clear
// message instead of a row of timeouts.
void TestPipeWire::initTestCase()
{
    QVERIFY(m_directory.isValid());
    for (double frequency : {low, high}) {
        const QString file = m_directory.filePath(QStringLiteral("%1.wav").arg(frequency));
        QVERIFY(voice::writeWave(file, voice::tone(frequency, 120, 48000), 48000));
        m_tones[frequency] = file;
    }
    // Tests here need the headless PipeWire that scripts/pipewire-env.sh starts.
    PipeWire pipewire;
    const Outcome<Snapshot> snapshot = finish(pipewire.snapshot());
    if (!snapshot)
        QFAIL(qPrintable(QStringLiteral("PipeWire is not reachable; run the tests inside "
                                        "scripts/pipewire-env.sh: %1")
                             .arg(snapshot.failure().description)));
}

// Applications left over from one row would still be listed and heard in the next, and could spoil
// its counts and tone shares.
void TestPipeWire::cleanup()
{
    m_streams.clear();
    m_players.clear();
}

Player& TestPipeWire::play(double frequency, const QString& properties,
                           const QProcessEnvironment& environment, Layer layer)
{
    m_players.push_back(
        std::make_unique<Player>(m_tones.at(frequency), properties, environment, layer));
    Player& player = *m_players.back();
    // QVERIFY returns without a value, so it cannot be used in a function that returns a
    // reference. A player that does not start ends the whole run instead.
    if (!player.start())
        qFatal("%s", qPrintable(player.error()));
    return player;
}

Playback& TestPipeWire::stream(double frequency, const QByteArray& name,
                               std::shared_ptr<Standin> standin)
{
    m_streams.push_back(std::make_unique<Playback>("test-tone", name, 48000, toneFill(frequency),
                                                   std::move(standin)));
    Playback& playback = *m_streams.back();
    if (!playback.start())
        qFatal("the playback stream of our own did not start");
    return playback;
}

// Takes a new snapshot about every 100 ms until one lists `pid`. A failed snapshot counts as not
// there yet, so the caller gets an empty result after the deadline in both cases and has to check
// it.
std::optional<App> TestPipeWire::await(PipeWire& pipewire, qint32 pid)
{
    // A new stream reaches the registry when the server gets to it; the deadline only bounds
    // a stream that never comes.
    for (const QDeadlineTimer deadline(flowDeadline); !deadline.hasExpired();) {
        const Outcome<Snapshot> snapshot = finish(pipewire.snapshot());
        if (snapshot) {
            for (const App& app : snapshot.value().applications) {
                if (app.pid == pid)
                    return app;
            }
        }
        QTest::qWait(100);
    }
    return std::nullopt;
}

// Connects a new stream to a new Capturing. The sample and feed callbacks are attached before the
// caller can open the stream, so the first chunk and the first feed change are recorded too.
std::unique_ptr<Capturing> TestPipeWire::capture(PipeWire& pipewire, qint32 pid)
{
    auto capturing = std::make_unique<Capturing>();
    // The callbacks keep this plain pointer. The record sits on the heap, so its address stays the
    // same when the unique_ptr is returned to the caller.
    Capturing* raw = capturing.get();
    const Outcome<Snapshot> snapshot = finish(pipewire.snapshot());
    // A failed snapshot is not an error here: unreachable() needs a stream even though no server
    // answers, and gets one with a default server record.
    const AudioServer server = snapshot ? snapshot.value().server : AudioServer{};
    auto counter = capturing->stopsFromAnyThread;
    // The name is left blank, so the process id is all the test says about the chosen application.
    capturing->stream = pipewire.stream(App{pid, {}}, server, [raw, counter](Failure failure) {
        // Counted before queuing, so a report is noticed even if its queued half has not run yet.
        ++*counter;
        // Failures may come from another thread. Queuing on the application object moves the write
        // to stops into the main thread, where the tests read it.
        QMetaObject::invokeMethod(
            qApp, [raw, failure] { raw->stops.push_back(failure); }, Qt::QueuedConnection);
    });
    const auto added = capturing->stream->deliverTo([raw](const Chunk& chunk) {
        raw->samples += chunk.samples;
        ++raw->chunks;
    });
    if (added)
        qFatal("deliverTo failed: %s", qPrintable(added->description));
    capturing->stream->watchFeed([raw](bool fed) { raw->feeds.push_back(fed); });
    return capturing;
}

void TestPipeWire::discovery_data()
{
    // `properties` is handed to the player as is, and its syntax depends on the layer: the native
    // rows write key = "value" with quotes, the PulseAudio row key=value without.
    QTest::addColumn<QString>("properties");
    QTest::addColumn<Layer>("layer");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("own");

    QTest::newRow("named") << QStringLiteral("application.name = \"Zoom Workplace\"")
                           << Layer::native << QStringLiteral("Zoom Workplace") << false;
    QTest::newRow("another") << QStringLiteral("application.name = \"Firefox\"") << Layer::native
                             << QStringLiteral("Firefox") << false;
    // The expected name is a null string, which Qt compares as equal to an empty one, so either
    // form in the record passes.
    QTest::newRow("nameless") << QStringLiteral("application.name = \"\"") << Layer::native
                              << QString() << false;
    QTest::newRow("through PulseAudio") << QStringLiteral("application.name=Zoom") << Layer::pulse
                                        << QStringLiteral("Zoom") << false;
    // A stream of this process itself is listed under its own process id.
    QTest::newRow("own stream") << QString() << Layer::native << QStringLiteral("Echo") << true;
}

void TestPipeWire::discovery()
{
    QFETCH(QString, properties);
    QFETCH(Layer, layer);
    QFETCH(QString, name);
    QFETCH(bool, own);

    const qint32 pid =
        own ? stream(low, name.toUtf8()).pid()
            : play(low, properties, QProcessEnvironment::systemEnvironment(), layer).pid();
    PipeWire pipewire;
    const std::optional<App> app = await(pipewire, pid);
    QVERIFY2(app, "the playing application is not listed");
    QCOMPARE(app->name, name);

    // A second snapshot, because await() returns just the application record, while the server id
    // and the streams are needed as well.
    const Outcome<Snapshot> snapshot = finish(pipewire.snapshot());
    QVERIFY(snapshot);
    QVERIFY(!snapshot.value().server.id.isEmpty());
    const auto& streams = snapshot.value().streams;
    QVERIFY(std::any_of(streams.begin(), streams.end(),
                        [pid](const PlaybackStream& stream) { return stream.owner == pid; }));
    // One record per process, however many streams it has.
    const auto& apps = snapshot.value().applications;
    // await() stops at the first match and would not notice a duplicate, so the records with this
    // pid are counted.
    QCOMPARE(std::count_if(apps.begin(), apps.end(), [pid](const App& a) { return a.pid == pid; }),
             1);
}

void TestPipeWire::unreachable_data()
{
    QTest::addColumn<bool>("environment");
    QTest::addColumn<bool>("refusing");
    QTest::addColumn<QString>("why");
    // What connecting gives on Debian 12's PipeWire for each.
    const QString missing = QString::fromLocal8Bit(std::strerror(EHOSTDOWN));
    // The expected reasons are made with strerror, so they follow the wording of the C library in
    // use instead of a fixed text.
    const QString refused = QString::fromLocal8Bit(std::strerror(ECONNREFUSED));
    QTest::newRow("named socket, missing") << false << false << missing;
    QTest::newRow("named socket, refusing") << false << true << refused;
    QTest::newRow("PIPEWIRE_REMOTE, missing") << true << false << missing;
    QTest::newRow("PIPEWIRE_REMOTE, refusing") << true << true << refused;
}

// Tries two ways of naming the socket against two ways of failing, and expects the same message
// from a snapshot and from opening a stream.
void TestPipeWire::unreachable()
{
    QFETCH(bool, environment);
    QFETCH(bool, refusing);
    QFETCH(QString, why);
    // A socket that no server listens on, as a crashed server leaves behind, refuses; a name
    // with nothing behind it is unreachable.
    const QString socket = m_directory.filePath(refusing ? QStringLiteral("stale-socket")
                                                         : QStringLiteral("no-such-socket"));
    if (refusing)
        QVERIFY2(leaveSocket(socket), "cannot make a socket that refuses");
    // No PipeWire thread runs between the tests, so the environment can change here.
    const QByteArray previous = qgetenv("PIPEWIRE_REMOTE");
    if (environment)
        qputenv("PIPEWIRE_REMOTE", socket.toLocal8Bit());
    // A failed check returns from the middle of the test, so the variable is restored by a guard.
    // Otherwise later tests would still be sent to the dead socket.
    const auto restore = qScopeGuard([&] {
        // A null value means the variable was not set at all, which is different from set but
        // empty, so it is removed instead of being set to nothing.
        if (previous.isNull())
            qunsetenv("PIPEWIRE_REMOTE");
        else
            qputenv("PIPEWIRE_REMOTE", previous);
    });
    // In the environment rows no socket name is passed, so the failure has to come by way of
    // PIPEWIRE_REMOTE.
    PipeWire pipewire(environment ? QString() : socket);
    const Outcome<Snapshot> snapshot = finish(pipewire.snapshot());
    QVERIFY(!snapshot);
    // Says plainly that no server runs, and why.
    QCOMPARE(snapshot.failure().description,
             QStringLiteral("The PipeWire audio service could not be reached (it does not seem "
                            "to be running: %1).")
                 .arg(why));

    // No process with this id has to exist, since there is no server on which to look for it.
    auto capturing = capture(pipewire, 1234);
    const std::optional<Failure> started = finish(capturing->stream->open());
    QVERIFY(started);
    QCOMPARE(started->description, snapshot.failure().description);
}

void TestPipeWire::isolation_data()
{
    QTest::addColumn<double>("chosen");
    QTest::addColumn<double>("other");
    QTest::newRow("low") << low << high;
    QTest::newRow("high") << high << low;
}

// Runs with the tones both ways round, so a pass cannot come from one frequency simply being
// easier to capture or detect.
void TestPipeWire::isolation()
{
    QFETCH(double, chosen);
    QFETCH(double, other);

    Player& wanted = play(chosen, QStringLiteral("application.name = \"Zoom Workplace\""));
    Player& unwanted = play(other, QStringLiteral("application.name = \"Firefox\""));
    PipeWire pipewire;
    // Both players must be listed before capture begins; otherwise the other tone could be missing
    // just because its player had not started.
    QVERIFY(await(pipewire, wanted.pid()));
    QVERIFY(await(pipewire, unwanted.pid()));

    auto capturing = capture(pipewire, wanted.pid());
    const std::optional<Failure> started = finish(capturing->stream->open());
    QVERIFY2(!started, started ? qPrintable(started->description) : "");
    QTRY_VERIFY_WITH_TIMEOUT(capturing->samples.size() >= 2 * rate, flowDeadline);
    capturing->stream->closeNow();

    // Leave out the first quantum, where the links come up.
    const QVector<qint16> heard = capturing->samples.mid(rate / 2);
    QVERIFY2(voice::loudness(heard) > 1000, "the chosen application is not heard");
    const double mine = voice::share(heard, chosen, rate);
    const double theirs = voice::share(heard, other, rate);
    // The limits are far apart on purpose: the chosen tone must make up over 0.8 of the signal,
    // the other less than 0.01. Loudness is checked first so that shares are not taken from near
    // silence.
    QVERIFY2(mine > 0.8, qPrintable(QStringLiteral("chosen tone share %1").arg(mine)));
    QVERIFY2(theirs < 0.01, qPrintable(QStringLiteral("other tone share %1").arg(theirs)));
    QVERIFY(capturing->stops.empty());
}

void TestPipeWire::claims_data()
{
    // `heard` says whether the chosen application keeps its record and its sound while another
    // process claims its id.
    QTest::addColumn<Layer>("chosen");
    QTest::addColumn<Layer>("claimant");
    QTest::addColumn<bool>("heard");

    QTest::newRow("native claims native") << Layer::native << Layer::native << true;
    QTest::newRow("PulseAudio claims native") << Layer::native << Layer::pulse << true;
    QTest::newRow("native claims PulseAudio") << Layer::pulse << Layer::native << true;
    // Both say they are the chosen process, and nothing tells which one is: neither is heard.
    QTest::newRow("PulseAudio claims PulseAudio") << Layer::pulse << Layer::pulse << false;
}

void TestPipeWire::claims()
{
    QFETCH(Layer, chosen);
    QFETCH(Layer, claimant);
    QFETCH(bool, heard);

    const auto environment = QProcessEnvironment::systemEnvironment();
    const bool pulse = chosen == Layer::pulse;
    Player& wanted = play(low,
                          pulse ? QStringLiteral("application.name=Zoom")
                                : QStringLiteral("application.name = \"Zoom\""),
                          environment, chosen);
    PipeWire pipewire;
    QVERIFY(await(pipewire, wanted.pid()));
    // Another application says that its stream is the chosen process's.
    const QString claim = claimant == Layer::pulse
                              ? QStringLiteral("application.name=Music application.process.id=%1")
                              : QStringLiteral("application.name = \"Music\" "
                                               "application.process.id = %1");
    // The claim carries the real pid of the chosen player, so it can be built only after that
    // player has started. It plays the high tone, which makes any leak measurable.
    Player& music = play(high, claim.arg(wanted.pid()), environment, claimant);

    // Once its stream is there, it is nobody's: neither listed under its own process id nor
    // under the one it claims.
    std::optional<Snapshot> listed;
    // Waits for a stream without an owner, the sign that the claimant has arrived and was not
    // believed. Checking the list earlier could pass merely because the claimant was not there
    // yet.
    for (const QDeadlineTimer deadline(flowDeadline); !listed && !deadline.hasExpired();) {
        Outcome<Snapshot> snapshot = finish(pipewire.snapshot());
        if (snapshot &&
            std::count_if(snapshot.value().streams.begin(), snapshot.value().streams.end(),
                          [](const PlaybackStream& stream) { return !stream.owner; }) > 0)
            listed = snapshot.value();
        else
            QTest::qWait(100);
    }
    QVERIFY2(listed, "the claiming stream never showed");
    for (const App& app : listed->applications) {
        QVERIFY(app.pid != music.pid());
        QVERIFY2(app.name != QStringLiteral("Music"), qPrintable(QString::number(app.pid)));
    }
    const auto apps = listed->applications;
    // When both come through PulseAudio even the chosen application loses its record, so the count
    // is 0 there and 1 in the other rows.
    QCOMPARE(std::count(apps.begin(), apps.end(), App{wanted.pid(), QStringLiteral("Zoom")}),
             heard ? 1 : 0);

    auto capturing = capture(pipewire, wanted.pid());
    const std::optional<Failure> started = finish(capturing->stream->open());
    QVERIFY2(!started, started ? qPrintable(started->description) : "");
    if (!heard) {
        // Opening still succeeds in this case; the watcher alone tells that nothing feeds the
        // capture. No samples are checked, so the test ends here.
        QTRY_COMPARE_WITH_TIMEOUT(capturing->feeds, std::vector<bool>{false}, flowDeadline);
        return;
    }
    // The whole history is compared and entries are never removed, so an early false would keep
    // this from ever matching and the check would fail at the deadline.
    QTRY_COMPARE_WITH_TIMEOUT(capturing->feeds, std::vector<bool>{true}, flowDeadline);
    QTRY_VERIFY_WITH_TIMEOUT(capturing->samples.size() >= 2 * rate, flowDeadline);
    capturing->stream->closeNow();
    const QVector<qint16> samples = capturing->samples.mid(rate / 2);
    QVERIFY2(voice::share(samples, low, rate) > 0.8, "the chosen application is not heard");
    QVERIFY2(voice::share(samples, high, rate) < 0.01,
             qPrintable(QStringLiteral("the claiming stream's share %1")
                            .arg(voice::share(samples, high, rate))));
    QVERIFY(capturing->stops.empty());
}

void TestPipeWire::laterStream()
{
    auto zoom = std::make_shared<Standin>();
    Playback& first = stream(low, "Zoom Workplace", zoom);
    PipeWire pipewire;
    QVERIFY(await(pipewire, first.pid()));
    auto capturing = capture(pipewire, first.pid());
    QVERIFY(!finish(capturing->stream->open()));
    QTRY_VERIFY_WITH_TIMEOUT(capturing->samples.size() >= rate, flowDeadline);

    // The same process opens a second stream.
    stream(high, "Zoom Workplace", zoom);
    // With both tones in the mix neither can make up most of it, so each must pass 0.2 instead of
    // the 0.8 used for a lone tone. The window is the last half second, so audio from before the
    // second stream drops out while this retries.
    QTRY_VERIFY_WITH_TIMEOUT(
        capturing->recentShare(high) > 0.2 && capturing->recentShare(low) > 0.2, flowDeadline);
    QVERIFY(capturing->stops.empty());
}

void TestPipeWire::applicationQuits()
{
    auto zoom = std::make_shared<Standin>();
    Playback& first = stream(low, "Zoom Workplace", zoom);
    const qint32 pid = first.pid();
    PipeWire pipewire;
    QVERIFY(await(pipewire, pid));
    auto capturing = capture(pipewire, pid);
    QVERIFY(!finish(capturing->stream->open()));
    QTRY_VERIFY_WITH_TIMEOUT(capturing->samples.size() >= rate, flowDeadline);

    first.stop();
    // Quiet from now on: whatever still arrives is silence, and no error is reported.
    const qsizetype quitAt = capturing->samples.size();
    QTest::qWait(1000);
    // The first quarter second after the stop is left out, since audio already on its way may
    // still arrive in it. That leaves roughly three quarters of the one-second wait to be
    // measured.
    const QVector<qint16> after = capturing->samples.mid(quitAt + rate / 4);
    QVERIFY2(voice::loudness(after) < 50,
             qPrintable(QStringLiteral("loudness %1").arg(voice::loudness(after))));
    QVERIFY(capturing->stops.empty());
    // Also catches a report whose queued half has not reached stops yet.
    QCOMPARE(*capturing->stopsFromAnyThread, 0);

    // The application comes back with a new stream of the same process.
    stream(high, "Zoom Workplace", zoom);
    QTRY_VERIFY_WITH_TIMEOUT(capturing->recentShare(high) > 0.8, flowDeadline);
    QVERIFY(capturing->stops.empty());
}

// Follows one open capture across a restart: fed by the first process, unfed once it quits, fed
// again by a new process with the same name.
void TestPipeWire::applicationRestarts()
{
    const QString zoom = QStringLiteral("application.name = \"Zoom Workplace\"");
    Player& first = play(low, zoom);
    PipeWire pipewire;
    QVERIFY(await(pipewire, first.pid()));
    auto capturing = capture(pipewire, first.pid());
    QVERIFY(!finish(capturing->stream->open()));
    QTRY_COMPARE_WITH_TIMEOUT(capturing->feeds, std::vector<bool>{true}, flowDeadline);
    QTRY_VERIFY_WITH_TIMEOUT(capturing->samples.size() >= rate, flowDeadline);

    // Another application of the same executable is not the chosen one, nor is the quit process.
    play(high, QStringLiteral("application.name = \"Firefox\""));
    first.stop();
    // Firefox is started before the chosen player stops, so it is a candidate at the moment the
    // feed is lost. Had it been taken as the successor, a further true would break this history.
    QTRY_COMPARE_WITH_TIMEOUT(capturing->feeds, (std::vector<bool>{true, false}), flowDeadline);

    // The application restarts: same name and executable, a new process.
    Player& second = play(low, zoom);
    // Makes sure the new player did not get the old process id, because then a match by id alone
    // would pass the rest of the test.
    QVERIFY(second.pid() != first.pid());
    QTRY_COMPARE_WITH_TIMEOUT(capturing->feeds, (std::vector<bool>{true, false, true}),
                              flowDeadline);
    QTRY_VERIFY_WITH_TIMEOUT(capturing->recentShare(low) > 0.8, flowDeadline);
    // Firefox has been playing its high tone all along, so its absence here shows it was left out,
    // not that it was silent.
    QVERIFY2(capturing->recentShare(high) < 0.01, "another application is heard");
    QVERIFY(capturing->stops.empty());
}

void TestPipeWire::secondCopy()
{
    const QString zoom = QStringLiteral("application.name = \"Zoom Workplace\"");
    Player& chosen = play(low, zoom);
    PipeWire pipewire;
    QVERIFY(await(pipewire, chosen.pid()));
    auto capturing = capture(pipewire, chosen.pid());
    QVERIFY(!finish(capturing->stream->open()));
    QTRY_COMPARE_WITH_TIMEOUT(capturing->feeds, std::vector<bool>{true}, flowDeadline);

    // A second copy of the application beside the chosen one is not heard...
    Player& copy = play(high, zoom);
    QVERIFY(await(pipewire, copy.pid()));
    // Marks where the copy is known to be listed; only the second or more delivered after it is
    // examined, when a leak would be audible.
    const qsizetype from = capturing->samples.size();
    QTRY_VERIFY_WITH_TIMEOUT(capturing->samples.size() >= from + rate, flowDeadline);
    const QVector<qint16> beside = capturing->samples.mid(from);
    QVERIFY2(voice::share(beside, high, rate) < 0.01,
             qPrintable(QStringLiteral("copy's share %1").arg(voice::share(beside, high, rate))));

    // ...until the chosen process ends: then the copy, already playing, is its successor.
    chosen.stop();
    QTRY_VERIFY_WITH_TIMEOUT(capturing->recentShare(high) > 0.8, flowDeadline);
    // Just the last entry is checked. Whether the watcher hears a false between the two processes
    // is left open, as the copy is already there to take over.
    QCOMPARE(capturing->feeds.back(), true);
    QVERIFY(capturing->stops.empty());
}

// Covers both ways of stopping, closeNow() and the awaited close(), and expects no chunk to arrive
// after either has returned.
void TestPipeWire::nothingAfterStop()
{
    Player& player = play(low, QStringLiteral("application.name = \"Zoom Workplace\""));
    PipeWire pipewire;
    QVERIFY(await(pipewire, player.pid()));

    for (bool wait : {false, true}) {
        auto capturing = capture(pipewire, player.pid());
        QVERIFY(!finish(capturing->stream->open()));
        QTRY_VERIFY_WITH_TIMEOUT(capturing->chunks > 3, flowDeadline);
        if (wait)
            QVERIFY(!finish(capturing->stream->close()));
        else
            capturing->stream->closeNow();
        const int chunks = capturing->chunks;
        // The wait runs the event loop, so a chunk still queued at the stop would be delivered now
        // and change the count.
        QTest::qWait(500);
        QCOMPARE(capturing->chunks, chunks);
        QVERIFY(capturing->stops.empty());
    }
}

void TestPipeWire::daemonKilled()
{
    // A server of its own, since killing the shared one would take it away from the other tests.
    // The player reaches it through the environment and the service through the socket name.
    simulated::Server server;
    QVERIFY2(server.start(), qPrintable(server.error()));
    Player& player =
        play(low, QStringLiteral("application.name = \"Zoom Workplace\""), server.environment());
    PipeWire pipewire(server.socket());
    QVERIFY(await(pipewire, player.pid()));
    auto capturing = capture(pipewire, player.pid());
    QVERIFY(!finish(capturing->stream->open()));
    QTRY_VERIFY_WITH_TIMEOUT(capturing->chunks > 3, flowDeadline);

    server.killDaemon();
    QTRY_COMPARE_WITH_TIMEOUT(capturing->stops.size(), std::size_t(1), flowDeadline);
    const QString description = capturing->stops.front().description;
    QVERIFY2(description.contains(QStringLiteral("PipeWire")), qPrintable(description));
    const int chunks = capturing->chunks;
    // Gives a second report or a late chunk time to show up; the loss of the server must be
    // reported exactly once.
    QTest::qWait(1000);
    QCOMPARE(capturing->stops.size(), std::size_t(1));
    QCOMPARE(*capturing->stopsFromAnyThread, 1);
    QCOMPARE(capturing->chunks, chunks);

    // The owner stops and lets go, as after any report.
    capturing->stream->closeNow();
    capturing.reset();
    // Done here instead of being left to cleanup(), which runs after the server of this test is
    // already gone.
    m_players.clear();
    server.stop();
}

void TestPipeWire::cycles()
{
    Player& player = play(low, QStringLiteral("application.name = \"Zoom Workplace\""));
    PipeWire pipewire;
    QVERIFY(await(pipewire, player.pid()));
    // Fifty cycles take the three endings in turn: 17 with closeNow(), 17 with close() and 16 by
    // destruction. A new stream is made each time while the service object stays the same, so
    // anything left behind would pile up in it.
    for (int cycle = 0; cycle < 50; ++cycle) {
        auto capturing = capture(pipewire, player.pid());
        const std::optional<Failure> started = finish(capturing->stream->open());
        QVERIFY2(!started, started ? qPrintable(started->description) : "");
        switch (cycle % 3) {
        case 0:
            capturing->stream->closeNow();
            break;
        case 1:
            QVERIFY(!finish(capturing->stream->close()));
            break;
        case 2:
            break; // destroyed while running
        }
    }
    // Capture still works after all that.
    auto capturing = capture(pipewire, player.pid());
    QVERIFY(!finish(capturing->stream->open()));
    QTRY_VERIFY_WITH_TIMEOUT(capturing->samples.size() >= rate, flowDeadline);
}

// Runs the tests under a QCoreApplication, which gives the event loop and the qApp that capture()
// queues on, without needing a display.
QTEST_GUILESS_MAIN(TestPipeWire)
#include "test_pipewire.moc"
