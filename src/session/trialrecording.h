#pragma once

#include "base/outcome.h"

#include <QString>
#include <QVector>

// The short recording that Model Settings decodes with a speech model, so that a person hears
// what the model makes of real speech on this computer before a call depends on it.
namespace trial {

// The words it says, as a reader would write them.
QString words();
// Its path: beside an installed program, where it was installed to, or in the build tree; empty
// when none is there.
QString recording();
// The samples of a 16 kHz mono 16-bit PCM WAV file; a clear failure for anything else.
Outcome<QVector<qint16>> read(const QString& path);

} // namespace trial
