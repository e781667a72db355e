#pragma once

#include "listening/speech.h"

#include <memory>

class SphinxDecoder;

namespace sphinx {

// Starts one task: a worker thread that waits for the decoder's turn and decodes the request's
// audio from the first sample to the end of one utterance.
std::shared_ptr<RecognitionTask> recognizeUtterance(std::shared_ptr<SphinxDecoder> decoder,
                                                    std::shared_ptr<Request> request,
                                                    ResultHandler handler);

} // namespace sphinx
