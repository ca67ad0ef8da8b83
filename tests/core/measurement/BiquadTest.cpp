/*
 * Checks Biquad designs by their steady-state gain for a sine, and checks the state rules. A new
 * design starts at rest with the DC behaviour its type implies. apply returns a filtered copy
 * without touching the state, while process carries the state across calls, so filtering in pieces
 * matches filtering at once.
 */
#include "core/measurement/Biquad.hpp"

#include "core/measurement/Decibels.hpp"
#include "platform/dsp/Dsp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace talvane {
namespace {

constexpr double rate = 48000;

std::vector<float> sine(double frequency, int n, double amplitude = 0.5) {
    std::vector<float> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * i / rate));
    return x;
}

// Steady-state gain in dB of a filter for a sine, measured after the filter settled.
double gainDB(Biquad f, double frequency) {
    // One second of 0.5-amplitude sine. Only the second half of the input and output is compared,
    // so the start-up transient is left out.
    const int n = static_cast<int>(rate); // one second
    std::vector<float> x = sine(frequency, n);
    std::vector<float> y = x;
    f.process(y);
    const auto tail = [](const std::vector<float>& v) { return std::span<const float>(v).subspan(n / 2); };
    return 10 * std::log10(double(Dsp::meanSquare(tail(y))) / Dsp::meanSquare(tail(x)));
}

TEST(Biquad, DesignsHaveTheirResponses) {
    struct Case {
        std::string what;
        Biquad filter;
        double frequency, expectedDB, tolerance;
    };
    const Case cases[] = {
        {"high-pass corner", Biquad::highPass(100, 0.7071, rate), 100, -3.01, 0.05},
        {"high-pass passband", Biquad::highPass(100, 0.7071, rate), 2000, 0, 0.01},
        {"high-pass stopband, 12 dB per octave", Biquad::highPass(100, 0.7071, rate), 25, -24.1, 0.3},
        {"low-pass corner", Biquad::lowPass(1000, 0.7071, rate), 1000, -3.01, 0.05},
        // Butterworth at the prewarped ratio tan(pi/6) / tan(pi/48) = 8.81: -10 log10(1 + 8.81^4).
        {"low-pass stopband", Biquad::lowPass(1000, 0.7071, rate), 8000, -37.80, 0.05},
        {"low shelf at DC side", Biquad::lowShelf(200, 6, rate), 20, 6, 0.1},
        {"low shelf above", Biquad::lowShelf(200, 6, rate), 8000, 0, 0.05},
        {"low shelf at the corner is half the gain", Biquad::lowShelf(200, 6, rate), 200, 3, 0.1},
        {"peaking centre", Biquad::peaking(1000, -9, 2, rate), 1000, -9, 0.05},
        {"peaking far away", Biquad::peaking(1000, -9, 2, rate), 10000, 0, 0.1},
        {"gentle low-pass corner", Biquad::gentleLowPass(1000, rate), 1000, -3.01, 0.05},
        {"gentle low-pass, 6 dB per octave", Biquad::gentleLowPass(500, rate), 4000, -18.2, 0.3},
    };
    for (const Case& c : cases) EXPECT_NEAR(gainDB(c.filter, c.frequency), c.expectedDB, c.tolerance) << c.what;
}

TEST(Biquad, DesignsStartAtRestAndNormaliseA0) {
    const Biquad f = Biquad::highPass(100, 0.7071, rate);
    EXPECT_EQ(f.x1, 0);
    EXPECT_EQ(f.y2, 0);
    // For the high-pass b0 = b2 = -b1/2 and the DC gain is zero.
    EXPECT_DOUBLE_EQ(f.b0, f.b2);
    EXPECT_DOUBLE_EQ(f.b1, -2 * f.b0);
    // The response at z = 1 is (b0 + b1 + b2) / (1 + a1 + a2) when a0 is normalised to 1. It is
    // zero here because b0 - 2b0 + b0 = 0.
    EXPECT_NEAR((f.b0 + f.b1 + f.b2) / (1 + f.a1 + f.a2), 0, 1e-12);
}

TEST(Biquad, ApplyLeavesTheStateAndProcessCarriesIt) {
    Biquad f = Biquad::highPass(100, 0.7071, rate);
    const std::vector<float> x = sine(440, 256);
    const std::vector<float> once = f.apply(x);
    // apply leaves the state alone, so a repeat gives the same output and f still equals a fresh
    // design.
    EXPECT_EQ(f.apply(x), once);
    EXPECT_EQ(f, Biquad::highPass(100, 0.7071, rate));

    std::vector<float> first = x, second = x;
    f.process(first);
    EXPECT_EQ(first, once);
    // The second process starts from the state the first left, so its output differs.
    f.process(second);
    EXPECT_NE(second, first);

    // Filtering in two pieces equals filtering in one.
    Biquad whole = Biquad::highPass(100, 0.7071, rate), split = whole;
    std::vector<float> a = x, b = x;
    whole.process(a);
    // The split at sample 100 must give exactly the output of the whole, which shows the state
    // carries over between calls.
    split.process(std::span<float>(b).first(100));
    split.process(std::span<float>(b).subspan(100));
    EXPECT_EQ(a, b);

    std::vector<float> empty;
    const Biquad before = f;
    // An empty buffer leaves the state unchanged.
    f.process(empty);
    EXPECT_EQ(f, before);
}

} // namespace
} // namespace talvane
