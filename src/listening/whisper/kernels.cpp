#include "kernels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

// Each loop is compiled for AVX-512, for AVX2 and for the baseline, and the processor's best is
// chosen when the program starts; the reductions are vectorized by `omp simd` (-fopenmp-simd,
// no OpenMP run time).
#if defined(__x86_64__) && defined(__GNUC__)
#define WHISPER_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define WHISPER_CLONES
#endif

namespace whisper::kernels {

namespace {

// e^x for x in [-87.3, 88.7] by x = n ln 2 + r, |r| <= ln 2 / 2, a degree-6 polynomial for e^r
// and n added to the exponent bits. Branch-free, so loops over it vectorize.
inline float expInline(float x)
{
    x = std::min(std::max(x, -87.3f), 88.7f);
    // Rounded to the nearest integer by adding and taking away 1.5 * 2^23.
    const float n = (x * 1.44269504088896341f + 12582912.0f) - 12582912.0f;
    // ln 2 split in two, so n * ln 2 is subtracted without losing r's low bits.
    float r = x - n * 0.693145751953125f;
    r = r - n * 1.428606765330187045e-06f;
    float p = 1.0f / 720.0f;
    p = p * r + 1.0f / 120.0f;
    p = p * r + 1.0f / 24.0f;
    p = p * r + 1.0f / 6.0f;
    p = p * r + 0.5f;
    p = p * r + 1.0f;
    p = p * r + 1.0f;
    const auto bits = std::uint32_t(std::int32_t(n) + 127) << 23;
    return p * std::bit_cast<float>(bits);
}

} // namespace

float exp(float x)
{
    return expInline(x);
}

WHISPER_CLONES
void layerNorm(const float* in, float* out, std::size_t rows, std::size_t width, const float* gain,
               const float* bias)
{
    for (std::size_t r = 0; r < rows; ++r) {
        const float* x = in + r * width;
        float* y = out + r * width;
        float sum = 0;
#pragma omp simd reduction(+ : sum)
        for (std::size_t i = 0; i < width; ++i)
            sum += x[i];
        const float mean = sum / float(width);
        float squares = 0;
#pragma omp simd reduction(+ : squares)
        for (std::size_t i = 0; i < width; ++i) {
            const float d = x[i] - mean;
            squares += d * d;
        }
        const float scale = 1.0f / std::sqrt(squares / float(width) + 1e-5f);
#pragma omp simd
        for (std::size_t i = 0; i < width; ++i)
            y[i] = (x[i] - mean) * scale * gain[i] + bias[i];
    }
}

WHISPER_CLONES
void gelu(float* values, std::size_t count)
{
    // erf by Abramowitz and Stegun's 7.1.26 (absolute error below 1.5e-7), on |x| / sqrt 2.
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) {
        const float x = values[i];
        const float z = std::fabs(x) * 0.70710678118654752f;
        const float t = 1.0f / (1.0f + 0.3275911f * z);
        float p = 1.061405429f;
        p = p * t - 1.453152027f;
        p = p * t + 1.421413741f;
        p = p * t - 0.284496736f;
        p = p * t + 0.254829592f;
        const float erfAbs = 1.0f - p * t * expInline(-z * z);
        values[i] = 0.5f * x * (1.0f + std::copysign(erfAbs, x));
    }
}

WHISPER_CLONES
void softmax(float* values, std::size_t rows, std::size_t width, std::size_t stride)
{
    for (std::size_t r = 0; r < rows; ++r) {
        float* x = values + r * stride;
        float highest = -std::numeric_limits<float>::infinity();
#pragma omp simd reduction(max : highest)
        for (std::size_t i = 0; i < width; ++i)
            highest = std::max(highest, x[i]);
        float sum = 0;
#pragma omp simd reduction(+ : sum)
        for (std::size_t i = 0; i < width; ++i) {
            x[i] = expInline(x[i] - highest);
            sum += x[i];
        }
        const float scale = 1.0f / sum;
#pragma omp simd
        for (std::size_t i = 0; i < width; ++i)
            x[i] *= scale;
    }
}

WHISPER_CLONES
void add(float* out, const float* in, std::size_t count)
{
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i)
        out[i] += in[i];
}

} // namespace whisper::kernels
