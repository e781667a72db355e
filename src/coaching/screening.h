#pragma once

#include <QStringList>

// Whether a model's card triple may replace the guide's cards: three non-empty entries shorter
// than 300 characters, no commitment, no dollar sign, and no branding work the client did not
// mention themselves.
bool acceptable(const QStringList& candidate, const QString& client);
