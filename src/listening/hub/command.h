#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace hub {

// `murmurline --download-speech-model NAME`: fetches the model into the cache unless it is
// there already, shows the progress on standard error and returns the exit status: 0 once every
// file is in place and checked, 1 when the download failed, 2 for a value that names no model.
// Needs a QCoreApplication; runs its event loop until done.
int downloadCommand(const QString& name, const QProcessEnvironment& environment);

} // namespace hub
