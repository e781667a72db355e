#include "features.h"

#include <algorithm>
#include <cblas.h>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace whisper {

namespace {

// Slaney's mel scale: linear below 1 kHz, logarithmic above.
constexpr double linearTop = 1000.0;
constexpr double linearTopMel = 15.0;
const double logStep = 27.0 / std::log(6.4);

double hertzToMel(double hertz)
{
    if (hertz < linearTop)
        return 3.0 * hertz / 200.0;
    return linearTopMel + std::log(hertz / linearTop) * logStep;
}

double melToHertz(double mel)
{
    if (mel < linearTopMel)
        return 200.0 * mel / 3.0;
    return linearTop * std::exp((mel - linearTopMel) / logStep);
}

} // namespace

Features::Features(int melBins, int fftSize, int hop, int frames, int sampleRate)
    : m_mels(melBins), m_fft(fftSize), m_hop(hop), m_frames(frames), m_bins(fftSize / 2 + 1)
{
    const double pi = std::numbers::pi;
    // The window is folded into the transform, so a frame is used as it lies in the signal.
    m_basis.resize(std::size_t(m_fft) * std::size_t(2 * m_bins));
    for (int n = 0; n < m_fft; ++n) {
        float* row = m_basis.data() + std::size_t(n) * std::size_t(2 * m_bins);
        const double w = 0.5 - 0.5 * std::cos(2.0 * pi * n / m_fft);
        for (int k = 0; k < m_bins; ++k) {
            // The index product taken modulo the size keeps the angle exact for large k * n.
            const double angle = 2.0 * pi * double((std::int64_t(k) * n) % m_fft) / m_fft;
            row[k] = float(w * std::cos(angle));
            row[m_bins + k] = float(-w * std::sin(angle));
        }
    }

    // Triangles between neighbouring points equally spaced on the mel scale from 0 Hz to the
    // Nyquist frequency, each scaled to unit area (2 / its width in Hz).
    std::vector<double> edges(std::size_t(m_mels + 2));
    const double top = hertzToMel(sampleRate / 2.0);
    for (int i = 0; i < m_mels + 2; ++i)
        edges[std::size_t(i)] = melToHertz(top * i / (m_mels + 1));
    m_filters.assign(std::size_t(m_mels) * std::size_t(m_bins), 0.0f);
    for (int m = 0; m < m_mels; ++m) {
        const double low = edges[std::size_t(m)];
        const double centre = edges[std::size_t(m + 1)];
        const double high = edges[std::size_t(m + 2)];
        const double area = 2.0 / (high - low);
        for (int k = 0; k < m_bins; ++k) {
            const double hertz = double(k) * (sampleRate / 2.0) / double(m_bins - 1);
            const double rising = (hertz - low) / (centre - low);
            const double falling = (high - hertz) / (high - centre);
            const double weight = std::max(0.0, std::min(rising, falling));
            m_filters[std::size_t(m) * std::size_t(m_bins) + std::size_t(k)] = float(weight * area);
        }
    }
}

std::vector<float> Features::compute(std::span<const float> samples) const
{
    const std::size_t length = std::size_t(m_frames) * std::size_t(m_hop);
    const std::size_t heard = std::min(samples.size(), length);
    const std::size_t half = std::size_t(m_fft / 2);

    // The window's audio, zero-padded to its full length, then reflected at both ends
    // (the edge sample itself is not repeated).
    std::vector<float> padded(length + 2 * half, 0.0f);
    // A sample that is not a number would spread through every value; it counts as silence.
    std::transform(samples.begin(), samples.begin() + std::ptrdiff_t(heard),
                   padded.begin() + std::ptrdiff_t(half),
                   [](float x) { return std::isfinite(x) ? x : 0.0f; });
    for (std::size_t i = 0; i < half; ++i) {
        padded[half - 1 - i] = padded[half + 1 + i];
        padded[half + length + i] = padded[half + length - 2 - i];
    }

    // Frames past the audio and its reflection hold only zeros, and their power is zero.
    std::size_t active = std::size_t(m_frames);
    if (heard < length)
        active = std::min(active, (heard + half + std::size_t(m_hop) - 1) / std::size_t(m_hop));

    std::vector<float> mel(std::size_t(m_mels) * std::size_t(m_frames), 0.0f);
    if (active > 0) {
        const std::size_t fft = std::size_t(m_fft);
        const std::size_t bins = std::size_t(m_bins);
        std::vector<float> framed(active * fft);
        for (std::size_t f = 0; f < active; ++f)
            std::copy_n(padded.begin() + std::ptrdiff_t(f * std::size_t(m_hop)), fft,
                        framed.begin() + std::ptrdiff_t(f * fft));
        std::vector<float> spectrum(active * 2 * bins);
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, int(active), int(2 * bins), m_fft,
                    1.0f, framed.data(), m_fft, m_basis.data(), int(2 * bins), 0.0f,
                    spectrum.data(), int(2 * bins));
        std::vector<float> power(active * bins);
        for (std::size_t f = 0; f < active; ++f) {
            const float* re = spectrum.data() + f * 2 * bins;
            const float* im = re + bins;
            float* out = power.data() + f * bins;
            for (std::size_t k = 0; k < bins; ++k)
                out[k] = re[k] * re[k] + im[k] * im[k];
        }
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, m_mels, int(active), m_bins, 1.0f,
                    m_filters.data(), m_bins, power.data(), m_bins, 0.0f, mel.data(), m_frames);
    }

    float highest = -std::numeric_limits<float>::infinity();
    for (float& value : mel) {
        value = std::log10(std::max(value, 1e-10f));
        highest = std::max(highest, value);
    }
    const float floor = highest - 8.0f;
    for (float& value : mel)
        value = (std::max(value, floor) + 4.0f) / 4.0f;
    return mel;
}

} // namespace whisper
