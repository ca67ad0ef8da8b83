#pragma once

#include <span>
#include <vector>

namespace talvane {

// A second-order filter in direct form I, coefficients normalised so a0 = 1.
// Every design starts with zero state; the state is kept in double so that a
// long run does not drift.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0; // last two inputs, newest first
    double y1 = 0, y2 = 0; // last two outputs, newest first

    static Biquad highPass(double frequency, double q, double sampleRate);
    static Biquad lowPass(double frequency, double q, double sampleRate);
    static Biquad lowShelf(double frequency, double gainDB, double sampleRate);
    static Biquad peaking(double frequency, double gainDB, double q, double sampleRate);
    // First order, by the bilinear transform.
    static Biquad gentleLowPass(double frequency, double sampleRate);

    // Filters in place; the state runs on into the next call.
    void process(std::span<float> samples);
    // Filters a copy from the current state; the filter itself is left as it was.
    std::vector<float> apply(std::span<const float> samples) const;

    bool operator==(const Biquad&) const = default;
};

} // namespace talvane
