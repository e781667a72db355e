#pragma once

#include <QString>
#include <pocketsphinx.h>

namespace sphinx {

// What the decoder's cepstral mean normalisation has learned about the call's audio, kept per
// acoustic model across utterances, decoders and listening sessions, so that no session starts
// cold and an utterance without words cannot spoil it.
//
// PocketSphinx subtracts a running mean from each frame's cepstrum and only updates that mean
// at the end of an utterance. A fresh decoder therefore hears its whole first utterance through
// the model's start value; and when a noise floor opens the call, the decoder takes the noise
// for an utterance and drags the mean down towards it, so the first real question is garbled.
class CepstralMean {
public:
    CepstralMean(ps_decoder_t* decoder, QString acoustic);

    // Before an utterance starts: the decoder takes the mean learned last, from any decoder of
    // the same acoustic model.
    void resume();
    // After it ended: an utterance with words teaches the mean; one without is forgotten.
    void conclude(bool heardWords);

private:
    ps_decoder_t* m_decoder;
    QString m_acoustic;
};

} // namespace sphinx
