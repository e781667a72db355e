#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace whisper {

// The model's input: log-mel spectrogram frames of a fixed-length window of 16 kHz audio, as
// the model was trained on them. A periodic Hann window of n_fft samples, a hop of `hop`
// samples, the power spectrum through Slaney-scale mel filters with Slaney's area
// normalization, log10 with a floor of 1e-10, everything raised to at least the maximum minus 8,
// then (x + 4) / 4. The audio is cut or padded with zeros to `frames * hop` samples and its ends
// reflected for centred frames; the last frame of the centred transform is dropped.
class Features {
public:
    Features(int melBins, int fftSize, int hop, int frames, int sampleRate);

    int melBins() const { return m_mels; }
    int frames() const { return m_frames; }
    // The samples one window holds.
    std::size_t windowSamples() const { return std::size_t(m_frames) * std::size_t(m_hop); }

    // melBins x frames values, row-major (one row per mel bin). Only the frames that hear the
    // audio are transformed: the padding's power is exactly zero.
    std::vector<float> compute(std::span<const float> samples) const;

private:
    int m_mels;
    int m_fft;
    int m_hop;
    int m_frames;
    int m_bins;
    // fftSize x (2 * bins): the cosine then the sine of each bin, for one matrix product.
    std::vector<float> m_basis;
    std::vector<float> m_filters;
};

} // namespace whisper
