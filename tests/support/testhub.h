#pragma once

#include <QString>

// The tests' own Hugging Face cache, which scripts/test.sh fills with the models the tests use.
namespace testhub {

// MURMURLINE_TEST_HUB, or .cache/test-hub in the source tree.
QString folder();
// The snapshot folder of a model such as "openai/whisper-tiny" there; empty when it is not.
QString snapshot(const QString& name);

} // namespace testhub
