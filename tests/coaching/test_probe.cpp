#include "coaching/localmodel.h"
#include "support/modelserver.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const QByteArray tiny = ModelServer::listing({QStringLiteral("tiny")});

// A listing that would take hours to arrive: one byte every 100 ms, thousands of bytes.
ModelServer::Answer trickling()
{
    ModelServer::Answer answer{200, tiny, 0, {}};
    answer.trickle = 100;
    answer.filler = 100000;
    return answer;
}

ModelServer::Answer oversized()
{
    ModelServer::Answer answer{200, tiny, 0, {}};
    answer.filler = LocalModel::answerLimit;
    return answer;
}

} // namespace

// The availability probe: bounded in time and size, so it keeps following the server.
class TestProbe : public QObject {
    Q_OBJECT
private slots:
    void recovers_data();
    void recovers();
};

void TestProbe::recovers_data()
{
    QTest::addColumn<ModelServer::Answer>("fault");
    QTest::newRow("listing trickles in") << trickling();
    QTest::newRow("listing too large") << oversized();
}

void TestProbe::recovers()
{
    QFETCH(ModelServer::Answer, fault);

    ModelServer server;
    QVERIFY(server.start());
    server.script("GET", "/v1/models", fault);
    LocalModel::Settings settings;
    settings.url = server.base();
    settings.name = QStringLiteral("tiny");
    settings.interval = 50ms;
    settings.probe = 500ms;
    LocalModel model(settings);
    QSignalSpy changes(&model, &LocalModel::availableChanged);

    // One probe is out at a time, so a second request means the first one ended.
    QTRY_VERIFY_WITH_TIMEOUT(server.count("GET", "/v1/models") >= 2, 20000);
    QVERIFY(!model.available());

    // The server recovers, and the probes see it.
    server.script("GET", "/v1/models", {200, tiny, 0, {}});
    QTRY_VERIFY_WITH_TIMEOUT(model.available(), 20000);
    QCOMPARE(changes.count(), 1);

    // And fails again: the availability follows.
    server.script("GET", "/v1/models", fault);
    QTRY_VERIFY_WITH_TIMEOUT(!model.available(), 20000);
    QCOMPARE(changes.count(), 2);
}

QTEST_GUILESS_MAIN(TestProbe)
#include "test_probe.moc"
