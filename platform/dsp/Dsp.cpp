/*
 * Element-wise arithmetic and simple reductions over float buffers. The reductions sum in double
 * and convert back to float once at the end. The two-input routines handle only as many elements
 * as the shortest span holds, and leave any later output elements unchanged.
 */
#include "platform/dsp/Dsp.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace talvane::Dsp {

namespace {
// The shortest of three lengths, so no loop reads or writes past any span. For example, sizes 4, 3
// and 5 give 3, and out[3] and out[4] keep their old values.
std::size_t common(std::size_t a, std::size_t b, std::size_t c) { return std::min({a, b, c}); }
} // namespace

float meanSquare(std::span<const float> x) {
    // Returning early avoids dividing by zero.
    if (x.empty()) return 0.0f;
    double acc = 0;
    for (float v : x) acc += static_cast<double>(v) * v;
    return static_cast<float>(acc / static_cast<double>(x.size()));
}

float maxMagnitude(std::span<const float> x) {
    float m = 0.0f;
    // A NaN never compares greater than m, so it is passed over; an empty buffer returns the
    // starting 0.
    for (float v : x) {
        const float a = std::fabs(v);
        if (a > m) m = a;
    }
    return m;
}

float sum(std::span<const float> x) {
    double acc = 0;
    for (float v : x) acc += v;
    return static_cast<float>(acc);
}

void multiply(std::span<const float> a, std::span<const float> b, std::span<float> out) {
    const std::size_t n = common(a.size(), b.size(), out.size());
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] * b[i];
}

void add(std::span<const float> a, std::span<const float> b, std::span<float> out) {
    const std::size_t n = common(a.size(), b.size(), out.size());
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] + b[i];
}

void subtract(std::span<const float> a, std::span<const float> b, std::span<float> out) {
    const std::size_t n = common(a.size(), b.size(), out.size());
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] - b[i];
}

void scale(std::span<const float> a, float s, std::span<float> out) {
    const std::size_t n = std::min(a.size(), out.size());
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] * s;
}

void scaleAdd(std::span<const float> a, float s, std::span<const float> b, float t, std::span<float> out) {
    const std::size_t n = common(a.size(), b.size(), out.size());
    for (std::size_t i = 0; i < n; ++i) out[i] = a[i] * s + b[i] * t;
}

} // namespace talvane::Dsp
