#include "coaching/engine.h"

#include <QMetaEnum>
#include <QTest>

using engine::State;

// The words the user reads for each engine state: the engine label, and the status footer that
// falls back to whether the model is ready.
class TestEngine : public QObject {
    Q_OBJECT
private slots:
    void words_data();
    void words();
    void everyStateWorded();
    void readiness_data();
    void readiness();
};

void TestEngine::words_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<bool>("available");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("footer");

    QTest::newRow("idle, no model") << State::Idle << false << QString() << "Practice guide only";
    QTest::newRow("idle, model") << State::Idle << true << QString() << "Local model ready";
    for (const bool available : {false, true}) {
        const QByteArray model = available ? ", model" : ", no model";
        QTest::newRow("guide" + model) << State::Guide << available << "Practice guide"
                                       << "Practice guide";
        QTest::newRow("thinking" + model)
            << State::Thinking << available << "Thinking locally\u2026"
            << "Thinking locally\u2026";
        QTest::newRow("model" + model) << State::Model << available << "Local model"
                                       << "Local model";
        QTest::newRow("unavailable" + model)
            << State::Unavailable << available << "Practice guide \u00B7 AI unavailable"
            << "Practice guide \u00B7 AI unavailable";
        QTest::newRow("paused" + model) << State::Paused << available << "Paused"
                                        << "Paused";
    }
}

void TestEngine::words()
{
    QFETCH(State, state);
    QFETCH(bool, available);
    QFETCH(QString, label);
    QFETCH(QString, footer);

    QCOMPARE(engine::label(state), label);
    QCOMPARE(engine::footer(state, available), footer);
}

// Each state but the idle one has words of its own, and no two states share them.
void TestEngine::everyStateWorded()
{
    const QMetaEnum states = QMetaEnum::fromType<State>();
    QCOMPARE(states.keyCount(), 6);
    QStringList labels;
    for (int i = 0; i < states.keyCount(); ++i) {
        const auto state = State(states.value(i));
        const QString label = engine::label(state);
        QCOMPARE(label.isEmpty(), state == State::Idle);
        QVERIFY2(!labels.contains(label), states.key(i));
        labels.append(label);
    }
}

void TestEngine::readiness_data()
{
    using Readiness = Model::Readiness;
    QTest::addColumn<State>("state");
    QTest::addColumn<Readiness>("readiness");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("footer");

    const QString only = QStringLiteral("Practice guide only \u00B7 ");
    QTest::newRow("ready, named") << State::Idle << Readiness::Ready << QStringLiteral("qwen2.5")
                                  << QStringLiteral("Local model ready \u00B7 qwen2.5");
    QTest::newRow("ready, no name")
        << State::Idle << Readiness::Ready << QString() << QStringLiteral("Local model ready");
    QTest::newRow("unavailable") << State::Idle << Readiness::Unavailable << QString()
                                 << QStringLiteral("Practice guide only");
    QTest::newRow("refused") << State::Idle << Readiness::Refused << QString()
                             << only + QStringLiteral("address refused");
    QTest::newRow("unreachable") << State::Idle << Readiness::Unreachable << QString()
                                 << only + QStringLiteral("no model server");
    QTest::newRow("late") << State::Idle << Readiness::Late << QString()
                          << only + QStringLiteral("no answer in time");
    QTest::newRow("oversized") << State::Idle << Readiness::Oversized << QString()
                               << only + QStringLiteral("listing too large");
    QTest::newRow("missing") << State::Idle << Readiness::Missing << QStringLiteral("phi3")
                             << only + QStringLiteral("model not listed");
    QTest::newRow("empty") << State::Idle << Readiness::Empty << QString()
                           << only + QStringLiteral("server has no model");
    QTest::newRow("several") << State::Idle << Readiness::Several << QString()
                             << only + QStringLiteral("choose a server");
    // Once something was coached the engine label stands, whatever the model's state.
    QTest::newRow("model cards") << State::Model << Readiness::Unreachable << QString()
                                 << QStringLiteral("Local model");
    QTest::newRow("guide cards") << State::Guide << Readiness::Ready << QStringLiteral("qwen2.5")
                                 << QStringLiteral("Practice guide");
}

void TestEngine::readiness()
{
    QFETCH(State, state);
    QFETCH(Model::Readiness, readiness);
    QFETCH(QString, name);
    QFETCH(QString, footer);

    QCOMPARE(engine::footer(state, readiness, name), footer);
}

QTEST_GUILESS_MAIN(TestEngine)
#include "test_engine.moc"
