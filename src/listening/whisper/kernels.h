#pragma once

#include <cstddef>

// The element-wise work between the matrix products, written as plain loops the compiler can
// vectorize: no calls into libm in the inner loops.
namespace whisper::kernels {

// e^x in single precision, within a few units in the last place over the range where the
// result is a normal float; 0 below it.
float exp(float x);

// Each of `rows` rows of `width` values normalized to zero mean and unit variance (epsilon
// 1e-5), then scaled by `gain` and shifted by `bias`, from `in` into `out` (may be the same).
void layerNorm(const float* in, float* out, std::size_t rows, std::size_t width, const float* gain,
               const float* bias);

// The Gaussian error linear unit, x * (1 + erf(x / sqrt 2)) / 2, in place.
void gelu(float* values, std::size_t count);

// A softmax over each of `rows` rows of `width` values, in place.
void softmax(float* values, std::size_t rows, std::size_t width, std::size_t stride);

// out[i] += in[i].
void add(float* out, const float* in, std::size_t count);

} // namespace whisper::kernels
