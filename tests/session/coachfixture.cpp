/*
 * Builds a Coach on a scripted model before each test case, logs its engine and cards at every
 * change signal, and drains its tasks before destroying it.
 */
#include "coachfixture.h"

#include "doubles/scriptedmodel.h"
#include "listening/listener.h"

#include <QTest>

namespace {

// The pipeline never takes snapshots or captures; this one only has to exist.
class NoCapture : public Capture {
public:
    QCoro::Task<Outcome<Snapshot>> snapshot() override
    {
        co_return Failure{QStringLiteral("Not used here")};
    }
    std::unique_ptr<CaptureStream> stream(const App&, const AudioServer&,
                                          std::function<void(Failure)>) override
    {
        return nullptr;
    }
};

} // namespace

CoachFixture::CoachFixture() = default;

CoachFixture::~CoachFixture() = default;

void CoachFixture::init()
{
    m_model = std::make_unique<ScriptedModel>(true);
    m_model->setFallback({modelled, false, false});
    m_capture = std::make_unique<NoCapture>();
    m_coach =
        std::make_unique<Coach>(*m_model, *m_capture, [] { return std::unique_ptr<Listener>(); });
    // QtTest runs every case on the same object, so the records of the previous case must go.
    m_engines.clear();
    m_cards.clear();
    connect(m_coach.get(), &Coach::engineChanged, this,
            [this] { m_engines.append(m_coach->engine()); });
    connect(m_coach.get(), &Coach::cardsChanged, this,
            [this] { m_cards.append(m_coach->cards()); });
}

void CoachFixture::cleanup()
{
    if (m_coach) {
        m_coach->stop();
        // Held answers are let go until none remains, or the wait for zero tasks below could time
        // out.
        while (m_model->release()) {
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_coach->tasks(), 0, 10000);
    }
    // The Coach was built on references to the model and the capture, so it goes first.
    m_coach.reset();
    m_model.reset();
    m_capture.reset();
}

bool CoachFixture::waitForTasks()
{
    return QTest::qWaitFor([this] { return m_coach->tasks() == 0; }, 10000);
}
