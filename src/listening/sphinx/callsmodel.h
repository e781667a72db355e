#pragma once

#include <QString>
#include <pocketsphinx.h>

// The client-call language model: checking its file and adding it to a decoder's own.
namespace sphinx {

// Whether an ARPA file is whole: its header's counts match its sections and it has its end mark.
// sphinxbase crashes on a truncated one instead of failing, so it is checked first.
bool wholeArpa(const QString& path);

// Interpolates the decoder's current language model with the one at `path`, which gets `weight`
// of the probability. Needs a loaded decoder that is not decoding. On failure the decoder keeps
// its general model and the sentence returned says why; empty when it worked.
QString interpolate(ps_decoder_t* decoder, const QString& path, float weight);

} // namespace sphinx
