#pragma once

#include "coaching/cards.h"

#include <QString>

// Whether a model's card triple may replace the guide's cards: three non-empty entries shorter
// than 300 characters (and than 2400 UTF-16 code units, so no character hides thousands of
// marks), no commitment, no dollar sign, and no branding work the client did not mention
// themselves.
bool acceptable(const Cards& candidate, const QString& client);

// The cards as the user reads them, text::plain() on each: what both the screening and the
// window are given of a model's answer, whichever model wrote it.
Cards readable(const Cards& cards);
