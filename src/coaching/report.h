#pragma once

#include "base/outcome.h"
#include "coaching/guide.h"

#include <QString>

// The line the self-check prints for the model's answer, and the settings view shows: the three
// cards in square brackets, each quoted on one line and cut with an ellipsis past the length a
// card can have (a model that ran on), or the failure's sentence.
QString report(const Outcome<Cards>& answer);
