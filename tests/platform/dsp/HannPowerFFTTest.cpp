#include "platform/dsp/HannPowerFFT.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace talvane {
namespace {

std::vector<float> sine(int n, double cyclesPerFrame, double amplitude, double phase = 0) {
    std::vector<float> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * cyclesPerFrame * i / n + phase));
    return x;
}

TEST(HannPowerFFT, ASineOnABinCentreGivesItsMeanSquare) {
    HannPowerFFT fft(1024);
    std::vector<float> out(512);
    for (double phase : {0.0, 0.7, 2.0}) {
        fft.compute(sine(1024, 100, 1.0, phase), out);
        EXPECT_NEAR(out[100], 0.5, 1e-4) << phase;
        // The Hann window spreads a quarter of the amplitude into each neighbour.
        EXPECT_NEAR(out[99], 0.125, 1e-4);
        EXPECT_NEAR(out[101], 0.125, 1e-4);
        EXPECT_LT(out[97], 1e-8);
        EXPECT_LT(out[0], 1e-8);
    }
    fft.compute(sine(1024, 40, 0.1), out);
    EXPECT_NEAR(out[40], 0.005, 1e-6);
}

TEST(HannPowerFFT, DCStaysInBinZeroAndNyquistIsDropped) {
    HannPowerFFT fft(256);
    std::vector<float> out(128);
    fft.compute(std::vector<float>(256, 0.5f), out);
    EXPECT_NEAR(out[0], 2 * 0.25, 1e-5); // |DFT_0|^2 * 2 / (sum w)^2 of a constant c is 2c^2
    EXPECT_NEAR(out[1], 0.25 * 0.25 * 2, 1e-5);
    EXPECT_LT(out[2], 1e-9);

    std::vector<float> alternating(256);
    for (size_t i = 0; i < alternating.size(); ++i) alternating[i] = i % 2 ? -1.0f : 1.0f;
    fft.compute(alternating, out);
    EXPECT_LT(out[0], 1e-9); // the Nyquist term must not turn up as DC
    // Only the window's leakage is seen below it: half the amplitude of the
    // Nyquist line, which holds the whole cosine.
    EXPECT_NEAR(out[127], 0.5, 1e-4);
    EXPECT_LT(out[126], 1e-9);
}

TEST(HannPowerFFT, InstancesOfOneSizeRunSideBySide) {
    // Plans are shared per size; each instance keeps its own scratch.
    std::vector<std::vector<float>> results(4, std::vector<float>(2048));
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&results, t] {
            HannPowerFFT fft(4096);
            const auto x = sine(4096, 50 + double(t), 1.0);
            for (int i = 0; i < 50; ++i) fft.compute(x, results[t]);
        });
    for (auto& th : threads) th.join();
    for (size_t t = 0; t < results.size(); ++t) EXPECT_NEAR(results[t][50 + t], 0.5, 1e-4) << t;
}

TEST(HannPowerFFTDeathTest, WrongSizesStop) {
    EXPECT_DEATH(HannPowerFFT(1000), "power of two");
    EXPECT_DEATH(HannPowerFFT(0), "power of two");
    HannPowerFFT fft(8);
    std::vector<float> seven(7), eight(8), four(4), five(5);
    EXPECT_DEATH(fft.compute(seven, four), "exactly");
    EXPECT_DEATH(fft.compute(eight, five), "exactly");
}

} // namespace
} // namespace talvane
