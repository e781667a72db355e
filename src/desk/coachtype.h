#pragma once

#include "coaching/cards.h"
#include "coaching/engine.h"
#include "session/coach.h"
#include "session/modelsettings.h"
#include "session/speechmodels.h"

#include <QObject>
#include <QQmlEngine>

// Makes the session object known to QML as a type, so components can require it.
struct CoachForeign {
    Q_GADGET
    QML_FOREIGN(Coach)
    QML_NAMED_ELEMENT(Coach)
    QML_UNCREATABLE("The host owns the one session.")
};

// The Coach's cards, read in QML by name: cards.reply, cards.question, cards.check.
struct CardsForeign {
    Q_GADGET
    QML_FOREIGN(Cards)
    QML_VALUE_TYPE(cards)
};

// The states of the Coach's `engine`, as Engine.Guide, Engine.Thinking and so on.
namespace EngineForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(engine)
QML_NAMED_ELEMENT(Engine)
} // namespace EngineForeign

// The model settings the settings view edits.
struct ModelSettingsForeign {
    Q_GADGET
    QML_FOREIGN(ModelSettings)
    QML_NAMED_ELEMENT(ModelSettings)
    QML_UNCREATABLE("The host owns the model settings.")
};

// The speech models the settings view offers.
struct SpeechModelsForeign {
    Q_GADGET
    QML_FOREIGN(SpeechModels)
    QML_NAMED_ELEMENT(SpeechModels)
    QML_UNCREATABLE("The host owns the speech models.")
};

// The model's readiness, as Model.Ready, Model.Unreachable and so on.
struct ModelForeign {
    Q_GADGET
    QML_FOREIGN(Model)
    QML_NAMED_ELEMENT(Model)
    QML_UNCREATABLE("The program owns the one model.")
};

// The picker's applications as the Coach hands them to the view.
struct AppListForeign {
    Q_GADGET
    QML_FOREIGN(AppList)
    QML_NAMED_ELEMENT(AppList)
    QML_UNCREATABLE("The Coach owns the one list.")
};
