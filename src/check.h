#pragma once

#include "coaching/guide.h"

#include <QStringList>
#include <functional>

class Model;

// The practice guide and the screening, the rules the self-check exercises; production passes the
// real ones, tests a faulty guide.
struct Rulebook {
    std::function<Cards(const QString&)> cues;
    std::function<const QStringList&()> examples;
    std::function<bool(const Cards&, const QString&)> acceptable;
};

// The real practice guide and screening.
Rulebook rulebook();

// The self-check's conditions; a failure reports the number.
enum class Condition {
    threeCards = 107,       // cues gives three entries for every practice question
    distinctReplies = 108,  // the five practice questions get five different replies
    promiseRejected = 110,  // "I will deliver" does not pass the screening
    brandingRejected = 111, // "New logo" does not pass it for a question that asked for none
    guideAccepted = 112,    // the guide's own cards for practice question 0 pass it
};

// Runs the self-check: the guide and screening conditions, then the model probe and the model's
// advice on its set-up, if any. A failed condition reports on standard error and aborts. Needs a
// QCoreApplication; returns the exit status once the probe has printed its lines.
int check(const Rulebook& rules, Model& model);
