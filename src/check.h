#pragma once

#include "coaching/guide.h"

#include <QStringList>
#include <functional>

class Model;

// What the self-check exercises; production passes the real guide and screening.
struct Engine {
    std::function<Cards(const QString&)> cues;
    std::function<const QStringList&()> examples;
    std::function<bool(const QStringList&, const QString&)> acceptable;
};

// The real coaching engine.
Engine engine();

// Whether an argument equals the switch exactly (case-sensitive, any position).
bool hasSwitch(const QStringList& arguments, const QString& name);

// Runs the self-check: the guide and screening conditions, then the model probe. A failed
// condition reports on standard error and aborts. Needs a QCoreApplication; returns the exit
// status once the probe has printed its line.
int check(const Engine& engine, Model& model);
