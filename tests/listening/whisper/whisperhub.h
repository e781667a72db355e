#pragma once

#include <QString>

// The Whisper models the tests use, in the Hugging Face cache layout, from the folder in
// MURMURLINE_TEST_HUB or the source tree's .cache/test-hub.
namespace whisperhub {

QString hub();
// The newest snapshot folder of `repository` (for example "openai/whisper-tiny"), or empty with
// a message in `why` that says how to fetch it.
QString snapshot(const QString& repository, QString* why);

} // namespace whisperhub
