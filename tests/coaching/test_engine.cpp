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

QTEST_GUILESS_MAIN(TestEngine)
#include "test_engine.moc"
