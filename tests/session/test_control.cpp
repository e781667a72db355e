// A test without a GUI: keep QtTest's GUI helpers (and X11's own `Display`) out.
#undef QT_GUI_LIB

#include "doubles/scriptedcapture.h"
#include "doubles/scriptedmodel.h"
#include "doubles/scriptedspeech.h"
#include "listening/listener.h"
#include "session/coach.h"

#include <QCoreApplication>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>

namespace {

const DisplayHandle server{QStringLiteral("pipewire-0")};
const App zoom{4242, QStringLiteral("Zoom Workplace")};
const App firefox{31, QStringLiteral("Firefox")};

const QString permission =
    QStringLiteral("Murmurline needs the PipeWire audio service. Start it or allow Murmurline to "
                   "use it, then reopen Murmurline. ");

qint32 own()
{
    return qint32(QCoreApplication::applicationPid());
}

// A listing where every application owns one playback stream.
Content owning(const QList<App>& apps, bool display = true)
{
    Content content;
    if (display)
        content.displays.append(server);
    for (const App& app : apps) {
        content.windows.append(Window{app.pid});
        content.applications.append(app);
    }
    return content;
}

QStringList names(const QList<App>& apps)
{
    QStringList result;
    for (const App& app : apps)
        result.append(app.name);
    return result;
}

} // namespace

// Discovery of meeting applications and the start and stop of listening, with the real
// Listener on scripted speech and capture services.
class TestControl : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void choose_data();
    void choose();
    void chooseSteps();
    void chooseAgain();
    void chooseRefused();
    void chooseWithoutDisplay();
    void chooseOutlived();
    void beginIgnored_data();
    void beginIgnored();
    void begin();
    void beginFails();
    void failsWhileStarting();
    void stopWhileStarting();
    void stopThenStartFails();
    void failsWhileLive();
    void failsInOwnCallback();
    void stopWhileLive();
    void stopInsideUpdate();
    void overtakenStart();
    void cycles();
    void callbacksOutliveCoach();
    void destroyedWhileStarting();

private:
    // Lists `content` through choose() and waits until it has ended.
    bool discover(const Outcome<Content>& content);
    // Discovers Zoom, consents and starts; waits until begin() has ended.
    bool listen();

    std::unique_ptr<ScriptedModel> m_model;
    std::unique_ptr<ScriptedSpeech> m_speech;
    std::unique_ptr<ScriptedCapture> m_capture;
    std::unique_ptr<Coach> m_coach;
    std::vector<std::weak_ptr<Listener>> m_made;
};

void TestControl::init()
{
    m_model = std::make_unique<ScriptedModel>(false);
    m_speech = std::make_unique<ScriptedSpeech>();
    m_speech->add(QStringLiteral("en-US"));
    m_capture = std::make_unique<ScriptedCapture>();
    m_made.clear();
    m_coach = std::make_unique<Coach>(*m_model, *m_capture, [this] {
        auto listener = std::make_shared<Listener>(*m_speech, *m_capture);
        m_made.push_back(listener);
        return listener;
    });
}

void TestControl::cleanup()
{
    if (m_coach)
        m_coach->stop();
    if (m_capture->startPending())
        m_capture->releaseStart();
    if (m_capture->listingPending())
        m_capture->releaseListing();
    if (m_speech->pending())
        m_speech->respond(Authorization::denied);
    if (m_coach)
        QTRY_COMPARE_WITH_TIMEOUT(m_coach->tasks(), 0, 10000);
    m_coach.reset();
    // Released listeners go once the event loop has run.
    for (const auto& made : m_made)
        QTRY_VERIFY_WITH_TIMEOUT(made.expired(), 10000);
    m_capture.reset();
    m_speech.reset();
    m_model.reset();
}

bool TestControl::discover(const Outcome<Content>& content)
{
    m_capture->listing = content;
    QCoro::Task<> task = m_coach->choose();
    return QTest::qWaitFor([&] { return task.isReady(); }, 10000);
}

bool TestControl::listen()
{
    if (!discover(owning({firefox, zoom})))
        return false;
    m_coach->setConsent(true);
    QCoro::Task<> task = m_coach->begin();
    return QTest::qWaitFor([&] { return task.isReady(); }, 10000) && m_coach->live();
}

// Each row lists applications as "pid:name", where a pid of 0 stands for this program's own;
// "-" before the pid means the application owns no stream.
void TestControl::choose_data()
{
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<int>("selected");

    QTest::newRow("filters") << QStringList{"31:Firefox", "-40:Ghost", "0:Murmurline", "41:"}
                             << QStringList{"Firefox"} << 31;
    QTest::newRow("nothing left") << QStringList{"-40:Ghost", "0:Murmurline", "41:"}
                                  << QStringList{} << 0;
    QTest::newRow("upper case sorts first") << QStringList{"1:apple", "2:Banana", "3:Cherry"}
                                            << QStringList{"Banana", "Cherry", "apple"} << 2;
    QTest::newRow("canonical composition before comparing")
        << QStringList{"1:E\u0301cole", "2:Zeta", "3:Echo"}
        << QStringList{"Echo", "Zeta", "E\u0301cole"} << 3;
    QTest::newRow("code points, not code units")
        << QStringList{"1:\U0001D400 bold", "2:\uFF21 wide"}
        << QStringList{"\uFF21 wide", "\U0001D400 bold"} << 2;
    QTest::newRow("equal names keep their order")
        << QStringList{"9:Zoom", "3:Zoom", "5:Alpha", "7:Zoom"}
        << QStringList{"Alpha", "Zoom", "Zoom", "Zoom"} << 9;
    QTest::newRow("canonically equal names keep their order")
        << QStringList{"8:\u00C9t\u00E9", "6:E\u0301te\u0301"}
        << QStringList{"\u00C9t\u00E9", "E\u0301te\u0301"} << 8;
    QTest::newRow("first meeting app by name")
        << QStringList{"1:Zoom Workplace", "2:Firefox", "3:Microsoft Teams"}
        << QStringList{"Firefox", "Microsoft Teams", "Zoom Workplace"} << 3;
    QTest::newRow("meeting names in any case") << QStringList{"1:Alpha", "2:MY ZOOM CLIENT"}
                                               << QStringList{"Alpha", "MY ZOOM CLIENT"} << 2;
    QTest::newRow("no meeting app: the first")
        << QStringList{"5:Rhythmbox", "6:Firefox"} << QStringList{"Firefox", "Rhythmbox"} << 6;
    QTest::newRow("inside a word")
        << QStringList{"1:Alpha", "2:steamship"} << QStringList{"Alpha", "steamship"} << 2;
}

void TestControl::choose()
{
    QFETCH(QStringList, listed);
    QFETCH(QStringList, offered);
    QFETCH(int, selected);

    Content content;
    content.displays.append(server);
    for (const QString& entry : listed) {
        const qsizetype colon = entry.indexOf(u':');
        const QString number = entry.left(colon);
        const bool owner = !number.startsWith(u'-');
        qint32 pid = qint32(qAbs(number.toInt()));
        if (pid == 0)
            pid = own();
        if (owner)
            content.windows.append(Window{pid});
        content.applications.append(App{pid, entry.mid(colon + 1)});
    }
    // A stream without an owner offers nothing.
    content.windows.append(Window{std::nullopt});

    QVERIFY(discover(content));
    QCOMPARE(names(m_coach->apps()), offered);
    QCOMPARE(m_coach->selected(), selected);
    QVERIFY(m_coach->choosing());
    QVERIFY(!m_coach->loading());
    QCOMPARE(m_coach->error(), QString());
    QCOMPARE(m_coach->display(), std::optional<DisplayHandle>(server));

    const QVariantList list = m_coach->appList();
    QCOMPARE(list.size(), offered.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QVariantMap entry = list.at(i).toMap();
        QCOMPARE(entry.value(QStringLiteral("name")).toString(), offered.at(i));
        QCOMPARE(entry.value(QStringLiteral("pid")).toInt(), m_coach->apps().at(i).pid);
        QCOMPARE(entry.value(QStringLiteral("pid")).metaType(), QMetaType::fromType<int>());
    }
}

// The order of assignments: error and loading first, the picker opens, then loading ends.
void TestControl::chooseSteps()
{
    QStringList log;
    // The connections end with this function, like the log they write to.
    QObject scope;
    connect(m_coach.get(), &Coach::errorChanged, &scope, [&] { log << "error"; });
    connect(m_coach.get(), &Coach::loadingChanged, &scope,
            [&] { log << (m_coach->loading() ? "loading" : "loaded"); });
    connect(m_coach.get(), &Coach::appsChanged, &scope, [&] { log << "apps"; });
    connect(m_coach.get(), &Coach::selectedChanged, &scope, [&] { log << "selected"; });
    connect(m_coach.get(), &Coach::choosingChanged, &scope, [&] { log << "choosing"; });

    m_capture->listing = owning({firefox, zoom});
    m_capture->holdListing = true;
    QCoro::Task<> task = m_coach->choose();
    QCOMPARE(log, (QStringList{"error", "loading"}));
    QVERIFY(m_coach->loading());
    QVERIFY(!m_coach->choosing());
    QVERIFY(m_capture->listingPending());
    m_capture->releaseListing();
    QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 10000);
    QCOMPARE(log, (QStringList{"error", "loading", "apps", "selected", "choosing", "loaded"}));
    QCOMPARE(m_coach->selected(), zoom.pid);
}

// A second discovery replaces the list and overwrites the user's choice.
void TestControl::chooseAgain()
{
    QVERIFY(discover(owning({firefox, zoom})));
    m_coach->setSelected(firefox.pid);
    const App teams{77, QStringLiteral("Teams")};
    QVERIFY(discover(owning({teams, firefox})));
    QCOMPARE(names(m_coach->apps()), (QStringList{"Firefox", "Teams"}));
    QCOMPARE(m_coach->selected(), teams.pid);
    QVERIFY(discover(owning({})));
    QVERIFY(m_coach->apps().isEmpty());
    QCOMPARE(m_coach->selected(), 0);
    QVERIFY(m_coach->choosing());
}

// A refused listing shows the message and leaves the picker's state as it was.
void TestControl::chooseRefused()
{
    QVERIFY(discover(owning({firefox, zoom})));
    m_coach->setSelected(firefox.pid);
    const QList<App> apps = m_coach->apps();

    const QString reason = QStringLiteral("The PipeWire service could not be reached: connection "
                                          "refused.");
    QVERIFY(discover(Failure{reason, 111}));
    QCOMPARE(m_coach->error(), permission + reason);
    QVERIFY(!m_coach->loading());
    QVERIFY(m_coach->choosing());
    QCOMPARE(m_coach->apps(), apps);
    QCOMPARE(m_coach->selected(), firefox.pid);
    QCOMPARE(m_coach->display(), std::optional<DisplayHandle>(server));

    // From idle: the picker stays closed. A new discovery clears the message.
    m_coach->stop();
    QVERIFY(discover(Failure{reason, 111}));
    QVERIFY(!m_coach->choosing());
    QSignalSpy errors(m_coach.get(), &Coach::errorChanged);
    QVERIFY(discover(owning({zoom})));
    QCOMPARE(m_coach->error(), QString());
    QCOMPARE(errors.size(), 1);
}

void TestControl::chooseWithoutDisplay()
{
    QVERIFY(discover(owning({zoom})));
    QVERIFY(m_coach->display());
    QVERIFY(discover(owning({zoom}, false)));
    QVERIFY(!m_coach->display());
    QCOMPARE(m_coach->selected(), zoom.pid);
}

// The Coach may go while the listing is pending.
void TestControl::chooseOutlived()
{
    m_capture->listing = owning({zoom});
    m_capture->holdListing = true;
    QCoro::Task<> task = m_coach->choose();
    m_coach.reset();
    m_capture->releaseListing();
    QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 10000);
}

void TestControl::beginIgnored_data()
{
    QTest::addColumn<bool>("consent");
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("display");

    QTest::newRow("no consent") << false << int(zoom.pid) << true;
    QTest::newRow("selection not offered") << true << 999 << true;
    QTest::newRow("nothing selected") << true << 0 << true;
    QTest::newRow("no display") << true << int(zoom.pid) << false;
}

// begin() without consent, a listed selection and a display changes nothing at all.
void TestControl::beginIgnored()
{
    QFETCH(bool, consent);
    QFETCH(int, selected);
    QFETCH(bool, display);

    QVERIFY(discover(owning({firefox, zoom}, display)));
    m_coach->setSelected(selected);
    m_coach->setConsent(consent);
    m_coach->setSource(QStringLiteral("Practice"));

    const QMetaObject* meta = m_coach->metaObject();
    QList<std::shared_ptr<QSignalSpy>> spies;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        spies.append(std::make_shared<QSignalSpy>(m_coach.get(), meta->property(i).notifySignal()));

    QCoro::Task<> task = m_coach->begin();
    QVERIFY(task.isReady());
    for (const auto& spy : spies)
        QCOMPARE(spy->size(), 0);
    QVERIFY(m_made.empty());
    QVERIFY(!m_coach->listener());
    QVERIFY(m_coach->choosing());
    QCOMPARE(m_coach->source(), QStringLiteral("Practice"));
    QCOMPARE(m_speech->authorizations, 0);
}

// A start that succeeds: the picker closes, the source is the application, live follows start.
void TestControl::begin()
{
    QVERIFY(discover(owning({firefox, zoom})));
    m_coach->setConsent(true);
    m_coach->setBrief(QStringLiteral("notes"));
    m_coach->coach(QStringLiteral("What happens if we need to cancel?"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_coach->cards().isEmpty(), 10000);
    m_capture->holdStart = true;

    QStringList log;
    // The connections end with this function, like the log they write to.
    QObject scope;
    connect(m_coach.get(), &Coach::sourceChanged, &scope, [&] { log << "source"; });
    connect(m_coach.get(), &Coach::loadingChanged, &scope,
            [&] { log << (m_coach->loading() ? "loading" : "loaded"); });
    connect(m_coach.get(), &Coach::liveChanged, &scope,
            [&] { log << (m_coach->live() ? "live" : "idle"); });
    connect(m_coach.get(), &Coach::consentChanged, &scope, [&] { log << "consent"; });

    QCoro::Task<> task = m_coach->begin();
    // reset() ran first (stop: live, consent; then the texts, source emptied), then the
    // application's name and loading.
    QCOMPARE(log, (QStringList{"idle", "consent", "source", "source", "loading"}));
    QCOMPARE(m_coach->source(), zoom.name);
    QVERIFY(m_coach->loading());
    QVERIFY(!m_coach->consent());
    QVERIFY(!m_coach->choosing());
    QVERIFY(!m_coach->live());
    QVERIFY(m_coach->cards().isEmpty());
    QCOMPARE(m_coach->brief(), QStringLiteral("notes"));
    QCOMPARE(m_made.size(), std::size_t(1));
    QCOMPARE(m_coach->listener(), m_made.front().lock());

    QTRY_VERIFY_WITH_TIMEOUT(m_capture->startPending(), 10000);
    QCOMPARE(m_capture->last()->filter.application, zoom);
    QCOMPARE(m_capture->last()->filter.display, server);
    m_capture->releaseStart();
    QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 10000);
    QCOMPARE(log,
             (QStringList{"idle", "consent", "source", "source", "loading", "live", "loaded"}));
    QVERIFY(m_coach->live());
    QCOMPARE(m_coach->error(), QString());

    // Speech reaches the pipeline through the weak update callback.
    const auto task0 = m_speech->find(QStringLiteral("en-US"))->last();
    QVERIFY(task0);
    task0->partial(QStringLiteral("could we cancel"));
    QTRY_COMPARE_WITH_TIMEOUT(m_coach->words(), QStringLiteral(" could we cancel"), 10000);

    // begin() right after stop() does nothing: consent is gone.
    m_coach->stop();
    QVERIFY(!m_coach->live());
    QVERIFY(!m_coach->listener());
    QCOMPARE(m_capture->last()->stopsNow, 1);
    QCoro::Task<> again = m_coach->begin();
    QVERIFY(again.isReady());
    QCOMPARE(m_made.size(), std::size_t(1));
}

// start fails with the capture service's error: stopped, its description shown, loading over.
void TestControl::beginFails()
{
    const QString reason = QStringLiteral("The capture stream could not start.");
    m_capture->startFailure = Failure{reason, 5};
    QVERIFY(!listen());
    QCOMPARE(m_coach->error(), reason);
    QVERIFY(!m_coach->live());
    QVERIFY(!m_coach->loading());
    QVERIFY(!m_coach->listener());
    QVERIFY(!m_coach->consent());
    QVERIFY(!m_coach->choosing());
    QCOMPARE(m_coach->source(), zoom.name);
}

// The listener fails through its callback while starting: its message, never live.
void TestControl::failsWhileStarting()
{
    QVERIFY(discover(owning({zoom})));
    m_coach->setConsent(true);
    m_speech->hold = true;
    QCoro::Task<> task = m_coach->begin();
    QTRY_VERIFY_WITH_TIMEOUT(m_speech->pending(), 10000);
    m_speech->respond(Authorization::denied);
    QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 10000);
    QCOMPARE(m_coach->error(), Listener::permissionMessage);
    QVERIFY(!m_coach->live());
    QVERIFY(!m_coach->loading());
    QVERIFY(!m_coach->listener());
    QVERIFY(m_capture->streams().empty());
}

// stop() while start runs: live stays false, loading ends when start does.
void TestControl::stopWhileStarting()
{
    QVERIFY(discover(owning({zoom})));
    m_coach->setConsent(true);
    m_capture->holdStart = true;
    QCoro::Task<> task = m_coach->begin();
    QTRY_VERIFY_WITH_TIMEOUT(m_capture->startPending(), 10000);
    m_coach->stop();
    QVERIFY(m_coach->loading());
    QVERIFY(!m_coach->listener());
    m_capture->releaseStart();
    QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 10000);
    QVERIFY(!m_coach->live());
    QVERIFY(!m_coach->loading());
    QCOMPARE(m_coach->error(), QString());
}

// A start that fails after stop() interrupted it ends quietly: no message, loading over.
void TestControl::stopThenStartFails()
{
    QVERIFY(discover(owning({zoom})));
    m_coach->setConsent(true);
    m_capture->holdStart = true;
    m_capture->startFailure = Failure{QStringLiteral("Capture was stopped."), 4};
    QCoro::Task<> task = m_coach->begin();
    QTRY_VERIFY_WITH_TIMEOUT(m_capture->startPending(), 10000);
    m_coach->stop();
    m_capture->releaseStart();
    QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 10000);
    QCOMPARE(m_coach->error(), QString());
    QVERIFY(!m_coach->live());
    QVERIFY(!m_coach->loading());
    QVERIFY(!m_coach->listener());
}

// A failure report while live stops the session and shows the message.
void TestControl::failsWhileLive()
{
    QVERIFY(listen());
    const std::weak_ptr<Listener> listener = m_coach->listener();
    m_capture->reportStop(Failure{QStringLiteral("The PipeWire service went away."), 9});
    QTRY_VERIFY_WITH_TIMEOUT(!m_coach->live(), 10000);
    QCOMPARE(m_coach->error(), QStringLiteral("The PipeWire service went away."));
    QVERIFY(!m_coach->listener());
    QTRY_VERIFY_WITH_TIMEOUT(listener.expired(), 10000);
}

// The failure callback may run while the Coach holds the only reference to its listener.
void TestControl::failsInOwnCallback()
{
    QVERIFY(listen());
    const std::weak_ptr<Listener> weak = m_coach->listener();
    Listener* listener = m_coach->listener().get();
    QCOMPARE(weak.use_count(), 1);
    listener->failed(Listener::stoppedMessage);
    QCOMPARE(m_coach->error(), Listener::stoppedMessage);
    QVERIFY(!m_coach->live());
    QVERIFY(!m_coach->listener());
    QTRY_VERIFY_WITH_TIMEOUT(weak.expired(), 10000);
}

// Stopping a live session while the model works: listener stopped and released, "Paused".
void TestControl::stopWhileLive()
{
    QVERIFY(listen());
    m_model->setAvailable(true);
    m_model->answer({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, true);
    const auto recognition = m_speech->find(QStringLiteral("en-US"))->last();
    recognition->complete(QStringLiteral("could we cancel"));
    QTRY_COMPARE_WITH_TIMEOUT(m_model->calls().size(), 1, 10000);
    const std::shared_ptr<Listener> listener = m_coach->listener();
    m_coach->stop();
    QVERIFY(!listener->active());
    QVERIFY(recognition->cancelled());
    QCOMPARE(m_coach->engine(), QStringLiteral("Paused"));
    QVERIFY(m_model->calls().first().cancellation->cancelled());
    QVERIFY(m_model->release());
    QTRY_COMPARE_WITH_TIMEOUT(m_coach->tasks(), 0, 10000);
    QCOMPARE(m_coach->engine(), QStringLiteral("Paused"));
    QCOMPARE(m_coach->history(), QStringLiteral(" could we cancel"));
}

// A view that stops the session on the words runs inside the listener's own update callback,
// while the Coach holds the only reference to that listener.
void TestControl::stopInsideUpdate()
{
    QVERIFY(listen());
    const std::weak_ptr<Listener> weak = m_coach->listener();
    QCOMPARE(weak.use_count(), 1);
    int words = 0;
    // The connection ends with this function, like the counter it writes to.
    QObject scope;
    connect(m_coach.get(), &Coach::wordsChanged, &scope, [&] {
        ++words;
        m_coach->stop();
    });
    const auto recognition = m_speech->find(QStringLiteral("en-US"))->last();
    recognition->partial(QStringLiteral("could we"));
    QTRY_COMPARE_WITH_TIMEOUT(words, 1, 10000);
    QVERIFY(!m_coach->live());
    QVERIFY(!m_coach->listener());
    QVERIFY(recognition->cancelled());
    QTRY_VERIFY_WITH_TIMEOUT(weak.expired(), 10000);
    // A late result of the stopped task reaches nobody.
    recognition->partial(QStringLiteral("could we cancel"));
    QVERIFY(QTest::qWaitFor([&] { return m_coach->tasks() == 0; }, 10000));
    QCOMPARE(words, 1);
    QCOMPARE(m_coach->words(), QStringLiteral(" could we"));
}

// A start that a newer begin() overtook never makes the session live, even though the newer
// listener is active by then; only the newer start does.
void TestControl::overtakenStart()
{
    QVERIFY(discover(owning({zoom})));
    m_coach->setConsent(true);
    m_speech->hold = true;
    QCoro::Task<> first = m_coach->begin();
    QTRY_VERIFY_WITH_TIMEOUT(m_speech->pending(), 10000);

    m_coach->setConsent(true);
    m_capture->holdStart = true;
    QCoro::Task<> second = m_coach->begin();
    QCOMPARE(m_made.size(), std::size_t(2));
    QCOMPARE(m_coach->listener(), m_made.back().lock());
    QSignalSpy lives(m_coach.get(), &Coach::liveChanged);

    // Both authorizations answer; the first start ends, the second waits for capture.
    m_speech->respond(Authorization::authorized);
    QTRY_VERIFY_WITH_TIMEOUT(first.isReady(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_capture->startPending(), 10000);
    QVERIFY(m_coach->listener()->active());
    QVERIFY(!m_coach->live());
    QCOMPARE(lives.size(), 0);
    QCOMPARE(m_coach->error(), QString());

    m_capture->releaseStart();
    QTRY_VERIFY_WITH_TIMEOUT(second.isReady(), 10000);
    QVERIFY(m_coach->live());
    QVERIFY(!m_coach->loading());
    QCOMPARE(m_capture->streams().size(), std::size_t(1));
}

// Many sessions ended in every way leave no listener, stream or task behind.
void TestControl::cycles()
{
    QVERIFY(discover(owning({firefox, zoom})));
    const QString lost = QStringLiteral("The PipeWire service went away.");
    for (int cycle = 0; cycle < 50; ++cycle) {
        m_coach->setConsent(true);
        const int way = cycle % 4;
        m_capture->holdStart = way == 1;
        QCoro::Task<> task = m_coach->begin();
        if (way == 1) {
            QTRY_VERIFY_WITH_TIMEOUT(m_capture->startPending(), 10000);
            m_coach->stop();
            m_capture->releaseStart();
            QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 10000);
            QVERIFY(!m_coach->live());
            continue;
        }
        QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 10000);
        QVERIFY(m_coach->live());
        if (way == 0) {
            m_coach->stop();
        } else if (way == 2) {
            m_capture->reportStop(Failure{lost, 9});
            QTRY_VERIFY_WITH_TIMEOUT(!m_coach->live(), 10000);
            QCOMPARE(m_coach->error(), lost);
        } else {
            m_speech->find(QStringLiteral("en-US"))->last()->partial(QStringLiteral("hello"));
            QTRY_COMPARE_WITH_TIMEOUT(m_coach->words(), QStringLiteral(" hello"), 10000);
            m_coach->reset();
        }
        QVERIFY(!m_coach->live());
        QVERIFY(!m_coach->listener());
    }
    QCOMPARE(m_made.size(), std::size_t(50));
    for (const auto& made : m_made)
        QTRY_VERIFY_WITH_TIMEOUT(made.expired(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_coach->tasks(), 0, 10000);
    QCOMPARE(m_capture->streams().size(), std::size_t(50));
    for (const auto& stream : m_capture->streams()) {
        QVERIFY(!stream->alive);
        QVERIFY(!stream->started);
    }
}

// The callbacks hold the Coach weakly: once it is gone they do nothing.
void TestControl::callbacksOutliveCoach()
{
    QVERIFY(listen());
    const std::shared_ptr<Listener> listener = m_coach->listener();
    m_coach.reset();
    QVERIFY(listener->active());
    listener->update(QStringLiteral("hello"), false);
    listener->failed(QStringLiteral("gone"));
    m_speech->find(QStringLiteral("en-US"))->last()->partial(QStringLiteral("still talking"));
    // The recognizer's result is posted to the main thread; deliver it now.
    QCoreApplication::sendPostedEvents();
    listener->stop();
}

void TestControl::destroyedWhileStarting()
{
    QVERIFY(discover(owning({zoom})));
    m_coach->setConsent(true);
    m_capture->holdStart = true;
    QCoro::Task<> task = m_coach->begin();
    QTRY_VERIFY_WITH_TIMEOUT(m_capture->startPending(), 10000);
    m_coach.reset();
    m_capture->releaseStart();
    QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 10000);
}

QTEST_GUILESS_MAIN(TestControl)
#include "test_control.moc"
