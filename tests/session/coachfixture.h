#pragma once

// A real Coach on a scripted model, with a record of every engine state and card set it shows:
// the common part of the Coach's pipeline tests. Each test class derives from it; a fresh Coach
// is made for every case.

#include "coaching/model.h"
#include "listening/capture.h"
#include "session/coach.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class ScriptedModel;

inline const QString question = QStringLiteral("What happens if we need to cancel?");
inline const Cards cancelling{
    QStringLiteral("Let me check the booking terms before I confirm any fees."),
    QStringLiteral("Would another date work for you?"),
    QStringLiteral("Check the notice period and any costs already incurred.")};
// What the scripted model answers unless a test scripts otherwise.
inline const Cards modelled{QStringLiteral("Let me look at the terms with you."),
                            QStringLiteral("Which part of the booking worries you most?"),
                            QStringLiteral("Check the cancellation clause.")};
using Engine = engine::State;
using Engines = QList<engine::State>;
inline constexpr Engine guide = Engine::Guide;

class CoachFixture : public QObject {
    Q_OBJECT

public:
    CoachFixture();
    ~CoachFixture() override;

protected:
    // Runs the event loop until every coaching task has ended.
    bool waitForTasks();

    std::unique_ptr<ScriptedModel> m_model;
    std::unique_ptr<Capture> m_capture;
    std::unique_ptr<Coach> m_coach;
    Engines m_engines;
    QList<Cards> m_cards;

private slots:
    void init();
    void cleanup();
};
