/*
 * Designs second-order filters from a frequency, a Q or gain and the sample rate, then runs them
 * sample by sample. Each design divides by a0, so process needs no division and a designed filter
 * starts with zero state. process carries its state into the next call, while apply works on a
 * copy.
 */
#include "core/measurement/Biquad.hpp"

#include <cmath>
#include <numbers>

namespace talvane {

namespace {

// a0 is dropped after the division. The returned filter keeps the default zero state, so a fresh
// design never carries an earlier signal.
Biquad normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
    Biquad f;
    f.b0 = b0 / a0;
    f.b1 = b1 / a0;
    f.b2 = b2 / a0;
    f.a1 = a1 / a0;
    f.a2 = a2 / a0;
    return f;
}

struct Angle {
    double c, s;
};

// For 1 kHz at 48 kHz, w0 = 2π·1000/48000 ≈ 0.131 rad.
Angle angle(double frequency, double sampleRate) {
    const double w0 = 2.0 * std::numbers::pi * frequency / sampleRate;
    return {std::cos(w0), std::sin(w0)};
}

} // namespace

Biquad Biquad::highPass(double frequency, double q, double sampleRate) {
    const auto [c, s] = angle(frequency, sampleRate);
    const double alpha = s / (2 * q);
    return normalised((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

Biquad Biquad::lowPass(double frequency, double q, double sampleRate) {
    const auto [c, s] = angle(frequency, sampleRate);
    const double alpha = s / (2 * q);
    return normalised((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

Biquad Biquad::lowShelf(double frequency, double gainDB, double sampleRate) {
    const auto [c, s] = angle(frequency, sampleRate);
    // A is the square root of the linear gain, so +6 dB gives A ≈ 1.41.
    const double A = std::pow(10.0, gainDB / 40);
    const double alpha = s / 2 * std::sqrt(2.0); // shelf slope 1
    const double r = 2 * std::sqrt(A) * alpha;
    return normalised(A * ((A + 1) - (A - 1) * c + r), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - r),
                      (A + 1) + (A - 1) * c + r, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - r);
}

Biquad Biquad::peaking(double frequency, double gainDB, double q, double sampleRate) {
    const auto [c, s] = angle(frequency, sampleRate);
    const double A = std::pow(10.0, gainDB / 40);
    const double alpha = s / (2 * q);
    return normalised(1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A);
}

Biquad Biquad::gentleLowPass(double frequency, double sampleRate) {
    // With b2 and a2 at zero, the output reduces to y = k/(1+k)·(x + x1) − (k−1)/(1+k)·y1.
    const double k = std::tan(std::numbers::pi * frequency / sampleRate);
    Biquad f;
    f.b0 = k / (1 + k);
    f.b1 = k / (1 + k);
    f.b2 = 0;
    f.a1 = (k - 1) / (1 + k);
    f.a2 = 0;
    return f;
}

void Biquad::process(std::span<float> samples) {
    // Local copies let the compiler keep the state in registers across the loop.
    double sx1 = x1, sx2 = x2, sy1 = y1, sy2 = y2;
    for (float& sample : samples) {
        const double x = sample;
        // The feedback terms enter with a minus sign because the stored a1 and a2 are the
        // denominator's coefficients.
        const double y = b0 * x + b1 * sx1 + b2 * sx2 - a1 * sy1 - a2 * sy2;
        sx2 = sx1;
        sx1 = x;
        sy2 = sy1;
        sy1 = y;
        sample = static_cast<float>(y);
    }
    x1 = sx1;
    x2 = sx2;
    y1 = sy1;
    y2 = sy2;
}

std::vector<float> Biquad::apply(std::span<const float> samples) const {
    std::vector<float> out(samples.begin(), samples.end());
    // Two apply calls in a row start from the same state, not from each other's end.
    Biquad copy = *this;
    copy.process(out);
    return out;
}

} // namespace talvane
