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
    QTest::addColumn<bool>("alternative");

    const QString only = QStringLiteral("Practice guide only \u00B7 ");
    QTest::newRow("ready, named") << State::Idle << Readiness::Ready << QStringLiteral("qwen2.5")
                                  << QStringLiteral("Local model ready \u00B7 qwen2.5") << false;
    QTest::newRow("ready, no name") << State::Idle << Readiness::Ready << QString()
                                    << QStringLiteral("Local model ready") << false;
    QTest::newRow("unavailable") << State::Idle << Readiness::Unavailable << QString()
                                 << QStringLiteral("Practice guide only") << false;
    QTest::newRow("refused") << State::Idle << Readiness::Refused << QString()
                             << only + QStringLiteral("address refused") << false;
    QTest::newRow("unreachable") << State::Idle << Readiness::Unreachable << QString()
                                 << only + QStringLiteral("no model server") << false;
    QTest::newRow("late") << State::Idle << Readiness::Late << QString()
                          << only + QStringLiteral("no answer in time") << false;
    QTest::newRow("oversized") << State::Idle << Readiness::Oversized << QString()
                               << only + QStringLiteral("listing too large") << false;
    QTest::newRow("missing") << State::Idle << Readiness::Missing << QStringLiteral("phi3")
                             << only + QStringLiteral("model not listed") << false;
    QTest::newRow("empty") << State::Idle << Readiness::Empty << QString()
                           << only + QStringLiteral("server has no model") << false;
    QTest::newRow("several") << State::Idle << Readiness::Several << QString()
                             << only + QStringLiteral("choose a server") << false;
    // Once something was coached the engine label stands, and the model's side follows it.
    QTest::newRow("model cards, server gone")
        << State::Model << Readiness::Unreachable << QString()
        << QStringLiteral("Local model \u00B7 no model server") << false;
    QTest::newRow("model cards") << State::Model << Readiness::Ready << QStringLiteral("qwen2.5")
                                 << QStringLiteral("Local model \u00B7 qwen2.5") << false;
    QTest::newRow("guide cards") << State::Guide << Readiness::Ready << QStringLiteral("qwen2.5")
                                 << QStringLiteral("Practice guide \u00B7 qwen2.5") << false;
    QTest::newRow("thinking") << State::Thinking << Readiness::Ready << QStringLiteral("qwen2.5")
                              << QStringLiteral("Thinking locally\u2026 \u00B7 qwen2.5") << false;
    QTest::newRow("model failed, server gone")
        << State::Unavailable << Readiness::Unreachable << QString()
        << QStringLiteral("Practice guide \u00B7 AI unavailable \u00B7 no model server") << false;
    QTest::newRow("guide cards, several servers")
        << State::Guide << Readiness::Several << QString()
        << QStringLiteral("Practice guide \u00B7 choose a server") << false;
    QTest::newRow("paused, no reason") << State::Paused << Readiness::Unavailable << QString()
                                       << QStringLiteral("Paused") << false;
    QTest::newRow("server gone, another answers")
        << State::Guide << Readiness::Unreachable << QString()
        << QStringLiteral("Practice guide \u00B7 server stopped; another answers") << true;
}

void TestEngine::readiness()
{
    QFETCH(State, state);
    QFETCH(Model::Readiness, readiness);
    QFETCH(QString, name);
    QFETCH(QString, footer);
    QFETCH(bool, alternative);

    QCOMPARE(engine::footer(state, readiness, name, alternative), footer);
}

QTEST_GUILESS_MAIN(TestEngine)
#include "test_engine.moc"
