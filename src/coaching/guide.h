#pragma once

#include "coaching/cards.h"

#include <QStringList>

// The keyword practice guide: one of six fixed triples, chosen by the first keyword group that
// occurs anywhere in the lower-cased client text.
Cards cues(const QString& text);

// Every keyword the guide listens for, group by group, in the order they are tested.
QStringList keywords();

// The five built-in practice client questions, in their fixed order.
const QStringList& examples();
