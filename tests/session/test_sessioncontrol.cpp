#include "controlfixture.h"
#include "doubles/scriptedcapture.h"
#include "doubles/scriptedmodel.h"
#include "doubles/scriptedspeech.h"
#include "listening/listener.h"

#include <QSignalSpy>
#include <QTest>

// The start and stop of listening through begin() and stop(), with the real Listener: failures
// while starting and while live, stops from inside callbacks, overtaken starts, many cycles.
class TestSessionControl : public ControlFixture {
    Q_OBJECT
private slots:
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
    void lostAudioTold();
};

void TestSessionControl::beginIgnored_data()
{
    QTest::addColumn<bool>("consent");
    QTest::addColumn<int>("selected");

    QTest::newRow("no consent") << false << int(zoom.pid);
    QTest::newRow("selection not offered") << true << 999;
    QTest::newRow("nothing selected") << true << 0;
}

// begin() without consent or a listed selection changes nothing at all.
void TestSessionControl::beginIgnored()
{
    QFETCH(bool, consent);
    QFETCH(int, selected);

    QVERIFY(discover(owning({firefox, zoom})));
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
    QCOMPARE(m_speech->preparations, 0);
}

// A start that succeeds: the picker closes, the source is the application, live follows start.
void TestSessionControl::begin()
{
    QVERIFY(discover(owning({firefox, zoom})));
    m_coach->setConsent(true);
    m_coach->setBrief(QStringLiteral("notes"));
    m_coach->coach(QStringLiteral("What happens if we need to cancel?"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_coach->cards().empty(), 10000);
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
    QVERIFY(m_coach->cards().empty());
    QCOMPARE(m_coach->brief(), QStringLiteral("notes"));
    QCOMPARE(m_made.size(), std::size_t(1));
    QCOMPARE(m_coach->listener(), m_made.front().data());

    QTRY_VERIFY_WITH_TIMEOUT(m_capture->startPending(), 10000);
    QCOMPARE(m_capture->last()->application, zoom);
    QCOMPARE(m_capture->last()->server, server);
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
void TestSessionControl::beginFails()
{
    const QString reason = QStringLiteral("The capture stream could not start.");
    m_capture->startFailure = Failure{reason, 5};
    QVERIFY(!listen());
    QCOMPARE(m_coach->error(), reason);
    // Only an unreachable audio server comes with the command that starts it.
    QVERIFY(!m_coach->serverMissing());
    QVERIFY(!m_coach->live());
    QVERIFY(!m_coach->loading());
    QVERIFY(!m_coach->listener());
    QVERIFY(!m_coach->consent());
    QVERIFY(!m_coach->choosing());
    QCOMPARE(m_coach->source(), zoom.name);
}

// The listener fails through its callback while starting: its message, never live.
void TestSessionControl::failsWhileStarting()
{
    QVERIFY(discover(owning({zoom})));
    m_coach->setConsent(true);
    m_speech->find(QStringLiteral("en-US"))->available = false;
    QCoro::Task<> task = m_coach->begin();
    QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 10000);
    QCOMPARE(m_coach->error(), Listener::unavailableMessage);
    QVERIFY(!m_coach->live());
    QVERIFY(!m_coach->loading());
    QVERIFY(!m_coach->listener());
    QVERIFY(m_capture->streams().empty());
}

// stop() while start runs: live stays false, loading ends when start does.
void TestSessionControl::stopWhileStarting()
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
void TestSessionControl::stopThenStartFails()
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
void TestSessionControl::failsWhileLive()
{
    QVERIFY(listen());
    const QPointer<Listener> listener = m_coach->listener();
    m_capture->reportStop(Failure{QStringLiteral("The PipeWire service went away."), 9});
    QTRY_VERIFY_WITH_TIMEOUT(!m_coach->live(), 10000);
    QCOMPARE(m_coach->error(), QStringLiteral("The PipeWire service went away."));
    QVERIFY(!m_coach->listener());
    QTRY_VERIFY_WITH_TIMEOUT(listener.isNull(), 10000);
}

// The failure report is handled inside the listener's own signal, by the Coach that owns it.
void TestSessionControl::failsInOwnCallback()
{
    QVERIFY(listen());
    const QPointer<Listener> weak = m_coach->listener();
    Listener* listener = m_coach->listener();
    QCOMPARE(m_made.back().data(), listener);
    emit listener->failed(Listener::stoppedMessage);
    QCOMPARE(m_coach->error(), Listener::stoppedMessage);
    QVERIFY(!m_coach->live());
    QVERIFY(!m_coach->listener());
    QTRY_VERIFY_WITH_TIMEOUT(weak.isNull(), 10000);
}

// Stopping a live session while the model works: listener stopped and released, "Paused".
void TestSessionControl::stopWhileLive()
{
    QVERIFY(listen());
    m_model->setAvailable(true);
    m_model->answer({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, true);
    const auto recognition = m_speech->find(QStringLiteral("en-US"))->last();
    recognition->complete(QStringLiteral("could we cancel"));
    QTRY_COMPARE_WITH_TIMEOUT(m_model->calls().size(), 1, 10000);
    const QPointer<Listener> listener = m_coach->listener();
    m_coach->stop();
    QVERIFY(listener);
    QVERIFY(!listener->active());
    QVERIFY(recognition->cancelled());
    QCOMPARE(m_coach->engine(), engine::State::Paused);
    QVERIFY(m_model->calls().first().cancellation->cancelled());
    QVERIFY(m_model->release());
    QTRY_COMPARE_WITH_TIMEOUT(m_coach->tasks(), 0, 10000);
    QCOMPARE(m_coach->engine(), engine::State::Paused);
    QCOMPARE(m_coach->history(), QStringLiteral(" could we cancel"));
}

// A view that stops the session on the words runs inside the listener's own update signal, and
// the Coach that owns the listener lets go of it there.
void TestSessionControl::stopInsideUpdate()
{
    QVERIFY(listen());
    const QPointer<Listener> weak = m_coach->listener();
    QCOMPARE(m_made.back().data(), weak.data());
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
    QTRY_VERIFY_WITH_TIMEOUT(weak.isNull(), 10000);
    // A late result of the stopped task reaches nobody.
    recognition->partial(QStringLiteral("could we cancel"));
    QVERIFY(QTest::qWaitFor([&] { return m_coach->tasks() == 0; }, 10000));
    QCOMPARE(words, 1);
    QCOMPARE(m_coach->words(), QStringLiteral(" could we"));
}

// A start that a newer begin() overtook never makes the session live, even though the newer
// listener is active by then; only the newer start does.
void TestSessionControl::overtakenStart()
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
    QCOMPARE(m_coach->listener(), m_made.back().data());
    QSignalSpy lives(m_coach.get(), &Coach::liveChanged);

    // Both preparations end; the first start ends, the second waits for capture.
    m_speech->release();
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
void TestSessionControl::cycles()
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
        QTRY_VERIFY_WITH_TIMEOUT(made.isNull(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_coach->tasks(), 0, 10000);
    QCOMPARE(m_capture->streams().size(), std::size_t(50));
    for (const auto& stream : m_capture->streams()) {
        QVERIFY(!stream->alive);
        QVERIFY(!stream->started);
    }
}

// The listener's reports reach nobody once the Coach is gone, which let go of it (later).
void TestSessionControl::callbacksOutliveCoach()
{
    QVERIFY(listen());
    const QPointer<Listener> listener = m_coach->listener();
    m_coach.reset();
    QVERIFY(listener);
    QVERIFY(listener->active());
    emit listener->update(QStringLiteral("hello"), false);
    emit listener->failed(QStringLiteral("gone"));
    m_speech->find(QStringLiteral("en-US"))->last()->partial(QStringLiteral("still talking"));
    // The recognizer's result is posted to the main thread; deliver it now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QVERIFY(listener);
    listener->stop();
}

void TestSessionControl::destroyedWhileStarting()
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

// Audio the capture lost is told in the error line while listening goes on; a failure later
// still stops the session with its own message.
void TestSessionControl::lostAudioTold()
{
    QVERIFY(listen());
    m_capture->deliver(Chunk{QVector<qint16>(160, 1), 8000});
    QCOMPARE(m_coach->error(), Coach::lostMessage(std::chrono::milliseconds(500)));
    QVERIFY2(m_coach->error().contains(QStringLiteral("lost 0.5 s")), qPrintable(m_coach->error()));
    QVERIFY(m_coach->live());
    m_capture->deliver(Chunk{QVector<qint16>(160, 1), 16000});
    QCOMPARE(m_coach->error(), Coach::lostMessage(std::chrono::milliseconds(1500)));
    QVERIFY(m_coach->live());

    m_capture->reportStop(Failure{QStringLiteral("The PipeWire service went away."), 9});
    QTRY_VERIFY_WITH_TIMEOUT(!m_coach->live(), 10000);
    QCOMPARE(m_coach->error(), QStringLiteral("The PipeWire service went away."));
}

QTEST_GUILESS_MAIN(TestSessionControl)
#include "test_sessioncontrol.moc"
