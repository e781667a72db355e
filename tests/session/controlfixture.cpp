/*
 * Wires a Coach and its listeners to scripted services for each case; listen() builds on
 * discover() to reach a live session, and cleanup() unblocks whatever a case left held.
 */
#include "controlfixture.h"

#include "doubles/scriptedcapture.h"
#include "doubles/scriptedmodel.h"
#include "doubles/scriptedspeech.h"
#include "listening/listener.h"

#include <QTest>

Snapshot owning(const QList<App>& apps)
{
    Snapshot snapshot;
    snapshot.server = server;
    for (const App& app : apps) {
        snapshot.streams.append(PlaybackStream{app.pid});
        snapshot.applications.append(app);
    }
    return snapshot;
}

ControlFixture::ControlFixture() = default;

ControlFixture::~ControlFixture() = default;

void ControlFixture::init()
{
    m_model = std::make_unique<ScriptedModel>(false);
    m_speech = std::make_unique<ScriptedSpeech>();
    m_speech->add(QStringLiteral("en-US"));
    m_capture = std::make_unique<ScriptedCapture>();
    m_made.clear();
    m_coach = std::make_unique<Coach>(*m_model, *m_capture, [this] {
        auto listener = std::make_unique<Listener>(*m_speech, *m_capture);
        // Only watches: the caller owns the listener, and the QPointer turns null when it is
        // deleted.
        m_made.emplace_back(listener.get());
        return listener;
    });
}

void ControlFixture::cleanup()
{
    // Stopping comes first, so that a start released below does not make the session live.
    if (m_coach)
        m_coach->stop();
    if (m_capture->startPending())
        m_capture->releaseStart();
    if (m_capture->listingPending())
        m_capture->releaseListing();
    if (m_speech->pending())
        m_speech->release();
    if (m_coach)
        QTRY_COMPARE_WITH_TIMEOUT(m_coach->tasks(), 0, 10000);
    m_coach.reset();
    // Released listeners go once the event loop has run.
    for (const auto& made : m_made)
        QTRY_VERIFY_WITH_TIMEOUT(made.isNull(), 10000);
    // The listeners were built on these services, so they must be gone first.
    m_capture.reset();
    m_speech.reset();
    m_model.reset();
}

bool ControlFixture::discover(const Outcome<Snapshot>& snapshot)
{
    m_capture->listing = snapshot;
    QCoro::Task<> task = m_coach->choose();
    // True means that choose() ended, even if the listing was a failure.
    return QTest::qWaitFor([&] { return task.isReady(); }, 10000);
}

bool ControlFixture::listen()
{
    if (!discover(owning({firefox, zoom})))
        return false;
    // begin() does nothing without consent; choose() has already selected Zoom, pid 4242, over
    // Firefox.
    m_coach->setConsent(true);
    QCoro::Task<> task = m_coach->begin();
    // A failed start also completes the task, so live() tells success apart.
    return QTest::qWaitFor([&] { return task.isReady(); }, 10000) && m_coach->live();
}
