#include "controlfixture.h"
#include "doubles/scriptedcapture.h"
#include "doubles/scriptedmodel.h"
#include "doubles/scriptedspeech.h"
#include "listening/listener.h"

#include <QSignalSpy>
#include <QTest>

namespace {

const QString permission =
    QStringLiteral("Murmurline needs the PipeWire audio service. Start it or allow Murmurline to "
                   "use it, then choose the meeting app again. ");

QStringList names(const QList<App>& apps)
{
    QStringList result;
    for (const App& app : apps)
        result.append(app.name);
    return result;
}

} // namespace

// Discovery of meeting applications through choose(): the picker's list, its order of
// assignments, refusals and a Coach that goes while the listing is pending.
class TestDiscovery : public ControlFixture {
    Q_OBJECT
private slots:
    void choose_data();
    void choose();
    void chooseSteps();
    void chooseAgain();
    void chooseRefused();
    void chooseOutlived();
    void listFollows();
    void selectionNeverMoves_data();
    void selectionNeverMoves();
    void emptyPickerPreselects();
    void lastChoicePreselected();
};

// Each row lists applications as "pid:name", where a pid of 0 stands for this program's own.
void TestDiscovery::choose_data()
{
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<int>("selected");

    QTest::newRow("filters") << QStringList{"31:Firefox", "0:Murmurline", "41:"}
                             << QStringList{"Firefox"} << 31;
    QTest::newRow("nothing left") << QStringList{"0:Murmurline", "41:"} << QStringList{} << 0;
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

void TestDiscovery::choose()
{
    QFETCH(QStringList, listed);
    QFETCH(QStringList, offered);
    QFETCH(int, selected);

    Snapshot snapshot;
    snapshot.server = server;
    for (const QString& entry : listed) {
        const qsizetype colon = entry.indexOf(u':');
        qint32 pid = qint32(entry.left(colon).toInt());
        if (pid == 0)
            pid = own();
        snapshot.streams.append(PlaybackStream{pid});
        snapshot.applications.append(App{pid, entry.mid(colon + 1)});
    }

    QVERIFY(discover(snapshot));
    QCOMPARE(names(m_coach->appList()->apps()), offered);
    QCOMPARE(m_coach->selected(), selected);
    QVERIFY(m_coach->choosing());
    QVERIFY(!m_coach->loading());
    QCOMPARE(m_coach->error(), QString());
    QCOMPARE(m_coach->display(), std::optional<AudioServer>(server));

    // The view's list model holds the same rows, under the roles the view names.
    const AppList* list = m_coach->appList();
    QCOMPARE(list->rowCount(), offered.size());
    QCOMPARE(list->count(), offered.size());
    const QHash<int, QByteArray> roles = list->roleNames();
    const int name = roles.key("name");
    const int pid = roles.key("pid");
    const int chosen = roles.key("selected");
    for (int i = 0; i < list->rowCount(); ++i) {
        const QModelIndex row = list->index(i);
        QCOMPARE(list->data(row, name).toString(), offered.at(i));
        QCOMPARE(list->data(row, pid).toInt(), m_coach->appList()->apps().at(i).pid);
        QCOMPARE(list->data(row, pid).metaType(), QMetaType::fromType<int>());
        QCOMPARE(list->data(row, chosen).toBool(),
                 m_coach->appList()->apps().at(i).pid == selected);
    }
    // The user's choice moves the mark, and an id no row has leaves none.
    if (list->rowCount() > 1) {
        m_coach->setSelected(m_coach->appList()->apps().last().pid);
        QVERIFY(!list->data(list->index(0), chosen).toBool());
        QVERIFY(list->data(list->index(list->rowCount() - 1), chosen).toBool());
    }
    m_coach->setSelected(-5);
    for (int i = 0; i < list->rowCount(); ++i)
        QVERIFY(!list->data(list->index(i), chosen).toBool());
}

// The order of assignments: error and loading first, the picker opens, then loading ends.
void TestDiscovery::chooseSteps()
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
void TestDiscovery::chooseAgain()
{
    QVERIFY(discover(owning({firefox, zoom})));
    m_coach->setSelected(firefox.pid);
    const App teams{77, QStringLiteral("Teams")};
    QVERIFY(discover(owning({teams, firefox})));
    QCOMPARE(names(m_coach->appList()->apps()), (QStringList{"Firefox", "Teams"}));
    QCOMPARE(m_coach->selected(), teams.pid);
    QVERIFY(discover(owning({})));
    QVERIFY(m_coach->appList()->apps().isEmpty());
    QCOMPARE(m_coach->selected(), 0);
    QVERIFY(m_coach->choosing());
}

// A refused listing shows the message and leaves the picker's state as it was.
void TestDiscovery::chooseRefused()
{
    QVERIFY(discover(owning({firefox, zoom})));
    m_coach->setSelected(firefox.pid);
    const QList<App> apps = m_coach->appList()->apps();

    const QString reason = QStringLiteral("The PipeWire service could not be reached: connection "
                                          "refused.");
    QVERIFY(discover(Failure{reason, 111}));
    QCOMPARE(m_coach->error(), permission + reason);
    QVERIFY(m_coach->serverMissing());
    QVERIFY(!m_coach->loading());
    QVERIFY(m_coach->choosing());
    QCOMPARE(m_coach->appList()->apps(), apps);
    QCOMPARE(m_coach->selected(), firefox.pid);
    QCOMPARE(m_coach->display(), std::optional<AudioServer>(server));

    // From idle: the picker stays closed. A new discovery clears the message.
    m_coach->stop();
    QVERIFY(discover(Failure{reason, 111}));
    QVERIFY(!m_coach->choosing());
    QSignalSpy errors(m_coach.get(), &Coach::errorChanged);
    QVERIFY(discover(owning({zoom})));
    QCOMPARE(m_coach->error(), QString());
    QVERIFY(!m_coach->serverMissing());
    QCOMPARE(errors.size(), 1);
}

// The Coach may go while the listing is pending.
void TestDiscovery::chooseOutlived()
{
    m_capture->listing = owning({zoom});
    m_capture->holdListing = true;
    QCoro::Task<> task = m_coach->choose();
    m_coach.reset();
    m_capture->releaseListing();
    QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 10000);
}

// While the picker is open, the list follows the applications that start and stop playing; the
// selection stays on the application the user chose while it plays, and becomes empty when it
// stops. Closed, it lists no more.
void TestDiscovery::listFollows()
{
    QVERIFY(discover(owning({zoom})));
    QCOMPARE(m_coach->selected(), zoom.pid);
    const App teams{77, QStringLiteral("Teams")};
    m_capture->listing = owning({zoom, firefox});
    QTRY_COMPARE_WITH_TIMEOUT(names(m_coach->appList()->apps()),
                              (QStringList{"Firefox", "Zoom Workplace"}),
                              5 * Picker::follow.count());
    m_coach->setSelected(firefox.pid);
    m_capture->listing = owning({zoom, firefox, teams});
    QTRY_COMPARE_WITH_TIMEOUT(m_coach->appList()->apps().size(), 3, 5 * Picker::follow.count());
    QCOMPARE(m_coach->selected(), firefox.pid);
    // The chosen one stops: nothing takes its place.
    m_capture->listing = owning({zoom, teams});
    QTRY_COMPARE_WITH_TIMEOUT(m_coach->appList()->apps().size(), 2, 5 * Picker::follow.count());
    QCOMPARE(m_coach->selected(), 0);
    QVERIFY(!m_coach->loading());

    // An unchanged list is not assigned again, which would close the open App list.
    QSignalSpy assigned(m_coach.get(), &Coach::appsChanged);
    const int listings = m_capture->listings;
    QTRY_VERIFY_WITH_TIMEOUT(m_capture->listings > listings, 5 * Picker::follow.count());
    QCoreApplication::processEvents();
    QCOMPARE(assigned.size(), 0);

    m_coach->stop();
    const int closed = m_capture->listings;
    QTest::qWait(int(1.5 * Picker::follow.count()));
    QCOMPARE(m_capture->listings, closed);
}

void TestDiscovery::selectionNeverMoves_data()
{
    QTest::addColumn<bool>("userChoice");
    QTest::newRow("chosen by the user") << true;
    QTest::newRow("preselected") << false;
}

// A selection never moves to another application by itself. With consent already ticked, the
// chosen application stops playing: the selection becomes empty, "Start listening" starts
// nothing, and the application playing again is no choice either; the user's next choice starts.
void TestDiscovery::selectionNeverMoves()
{
    QFETCH(bool, userChoice);
    const App teams{77, QStringLiteral("Teams")};
    QVERIFY(discover(owning({firefox, teams, zoom})));
    QCOMPARE(m_coach->selected(), teams.pid);
    const App chosen = userChoice ? firefox : teams;
    if (userChoice)
        m_coach->setSelected(firefox.pid);
    m_coach->setConsent(true);
    QSignalSpy selections(m_coach.get(), &Coach::selectedChanged);

    m_capture->listing = owning(userChoice ? QList<App>{teams, zoom} : QList<App>{firefox, zoom});
    QTRY_COMPARE_WITH_TIMEOUT(m_coach->appList()->apps().size(), 2, 5 * Picker::follow.count());
    QCOMPARE(m_coach->selected(), 0);
    QCOMPARE(selections.size(), 1); // the view learns of it
    QCoro::Task<> start = m_coach->begin();
    QTRY_VERIFY_WITH_TIMEOUT(start.isReady(), 10000);
    QVERIFY(m_capture->streams().empty());
    QVERIFY(m_coach->choosing());
    QVERIFY(!m_coach->live());

    m_capture->listing = owning({firefox, teams, zoom});
    QTRY_COMPARE_WITH_TIMEOUT(m_coach->appList()->apps().size(), 3, 5 * Picker::follow.count());
    QCOMPARE(m_coach->selected(), 0);

    m_coach->setSelected(chosen.pid);
    QCoro::Task<> again = m_coach->begin();
    QTRY_VERIFY_WITH_TIMEOUT(again.isReady(), 10000);
    QVERIFY(m_coach->live());
    QCOMPARE(m_capture->streams().size(), std::size_t(1));
    QCOMPARE(m_capture->last()->application, chosen);
}

// A picker that opened with nothing playing preselects what starts playing, as listing again
// would.
void TestDiscovery::emptyPickerPreselects()
{
    QVERIFY(discover(owning({})));
    QCOMPARE(m_coach->selected(), 0);
    m_capture->listing = owning({firefox, zoom});
    QTRY_COMPARE_WITH_TIMEOUT(m_coach->appList()->apps().size(), 2, 5 * Picker::follow.count());
    QCOMPARE(m_coach->selected(), zoom.pid);
}

// The application listened to last is preselected the next time it plays, also as a new process
// of the same name.
void TestDiscovery::lastChoicePreselected()
{
    QVERIFY(discover(owning({firefox, zoom})));
    QCOMPARE(m_coach->selected(), zoom.pid);
    m_coach->setSelected(firefox.pid);
    m_coach->setConsent(true);
    m_coach->begin();
    QTRY_VERIFY(m_coach->live());
    m_coach->stop();

    QVERIFY(discover(owning({firefox, zoom})));
    QCOMPARE(m_coach->selected(), firefox.pid);
    const App restarted{firefox.pid + 1, firefox.name};
    QVERIFY(discover(owning({zoom, restarted})));
    QCOMPARE(m_coach->selected(), restarted.pid);
    QVERIFY(discover(owning({zoom})));
    QCOMPARE(m_coach->selected(), zoom.pid);
}

QTEST_GUILESS_MAIN(TestDiscovery)
#include "test_discovery.moc"
