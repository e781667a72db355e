// A real model through a real llama.cpp server, in the real window: the footer names the model
// the server lists, and a practice question gets the model's cards, which are read and go
// through the screening (whatever its verdict: the model's cards or the guide's stay on show,
// never "AI unavailable"). Not part of the test suite, since it needs a server and a model;
// scripts/model-test.sh starts both and gives their address and name in
// MURMURLINE_TEST_MODEL_URL and MURMURLINE_TEST_MODEL.
#include "coaching/guide.h"
#include "coaching/localmodel.h"
#include "desk/desk.h"
#include "desk/driver.h"
#include "listening/capture.h"
#include "session/coach.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// No capture: the test coaches a practice question, as a user does before a call.
class NoCapture : public Capture {
public:
    QCoro::Task<Outcome<Snapshot>> snapshot() override
    {
        co_return Failure{QStringLiteral("no capture in this test")};
    }
    std::unique_ptr<CaptureStream> stream(const App&, const AudioServer&,
                                          std::function<void(Failure)>) override
    {
        return nullptr;
    }
};

} // namespace

class TestRealModel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void practiceQuestion()
    {
        const QString url = qEnvironmentVariable("MURMURLINE_TEST_MODEL_URL");
        const QString name = qEnvironmentVariable("MURMURLINE_TEST_MODEL");
        QVERIFY2(!url.isEmpty() && !name.isEmpty(),
                 "MURMURLINE_TEST_MODEL_URL and MURMURLINE_TEST_MODEL name the server and model "
                 "(scripts/model-test.sh sets them)");

        LocalModel::Settings settings;
        settings.url = url;
        settings.name = name;
        settings.interval = 1s;
        // A busy machine may take longer than a user's 30 s for a first answer.
        settings.timeout = 300s;
        LocalModel model(settings);
        NoCapture capture;
        Coach coach(model, capture, nullptr);
        QQmlEngine engine;
        desk::install(engine);
        std::unique_ptr<QQuickWindow> window = desk::create(engine, coach);
        QVERIFY(window);
        Driver driver([&window] { return window.get(); });
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        // Before any coaching the footer names the model the server lists.
        QTRY_COMPARE_WITH_TIMEOUT(driver.text(QStringLiteral("engineLabel")),
                                  QStringLiteral("Local model ready \u00B7 ") + name, 60000);

        bool thinking = false;
        connect(&coach, &Coach::engineChanged, this,
                [&] { thinking = thinking || coach.engine() == engine::State::Thinking; });
        QVERIFY(driver.click(QStringLiteral("chip0")));
        QTRY_VERIFY_WITH_TIMEOUT(thinking && coach.engine() != engine::State::Thinking, 300000);

        // The answer was read and screened: the model's cards, or the guide's where the
        // screening turned them down. A failure to answer or to read it shows as unavailable.
        const engine::State state = coach.engine();
        QVERIFY2(state == engine::State::Model || state == engine::State::Guide,
                 qPrintable(engine::label(state)));
        QCOMPARE(coach.cards().count(), 3);
        if (state == engine::State::Model)
            QVERIFY(coach.cards() != cues(examples().first()));
        else
            QCOMPARE(coach.cards(), cues(examples().first()));
        QCOMPARE(driver.text(QStringLiteral("engineLabel")), engine::label(state));
        std::printf("real model: footer \"%s\", cards: %s | %s | %s\n",
                    qPrintable(engine::label(state)), qPrintable(coach.cards().reply),
                    qPrintable(coach.cards().question), qPrintable(coach.cards().check));
    }
};

QTEST_MAIN(TestRealModel)
#include "modeltest.moc"
