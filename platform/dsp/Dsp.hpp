#pragma once

#include <span>

namespace talvane::Dsp {

// Plain vector routines over float buffers. None of them allocates; inputs and
// outputs may be the same buffer. Lengths of the spans must match (the shortest
// length is used).

// Mean of the squares (0 for an empty buffer), accumulated in double.
float meanSquare(std::span<const float> x);
// Largest absolute value (0 for an empty buffer); NaNs are skipped.
float maxMagnitude(std::span<const float> x);
// Sum of the elements, accumulated in double.
float sum(std::span<const float> x);

// out[i] = a[i] * b[i]
void multiply(std::span<const float> a, std::span<const float> b, std::span<float> out);
// out[i] = a[i] + b[i]
void add(std::span<const float> a, std::span<const float> b, std::span<float> out);
// out[i] = a[i] - b[i]
void subtract(std::span<const float> a, std::span<const float> b, std::span<float> out);
// out[i] = a[i] * s
void scale(std::span<const float> a, float s, std::span<float> out);
// out[i] = a[i] * s + b[i] * t
void scaleAdd(std::span<const float> a, float s, std::span<const float> b, float t, std::span<float> out);

} // namespace talvane::Dsp
