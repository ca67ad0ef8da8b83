#include "core/measurement/Spectra.hpp"

#include "core/measurement/Decibels.hpp"
#include "core/measurement/SpectrumView.hpp"
#include "platform/dsp/Dsp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace talvane {
namespace {

// A sum of sines as a continuous stream, cut into frames.
struct Tone {
    double rate;
    std::vector<std::pair<double, double>> parts; // frequency, amplitude
    long position = 0;

    std::vector<float> next(int n) {
        std::vector<float> x(static_cast<size_t>(n));
        for (float& v : x) {
            double s = 0;
            for (auto [f, a] : parts) s += a * std::sin(2 * std::numbers::pi * f * double(position) / rate);
            v = static_cast<float>(s);
            ++position;
        }
        return x;
    }
};

TEST(PowerSpectrum, BinsAndTheirWidth) {
    PowerSpectrum p(4096, 48000);
    EXPECT_DOUBLE_EQ(p.binWidth(), 11.71875);
    EXPECT_EQ(p.binCount(), 2048);
    EXPECT_EQ(p.log2n(), 12u);
    struct Case {
        double frequency;
        int bin;
    };
    for (auto [f, k] : {Case{1000, 85}, Case{0, 0}, Case{-50, 0}, Case{11.71875 / 2, 1}, Case{24000, 2047},
                        Case{1e12, 2047}, Case{NAN, 0}})
        EXPECT_EQ(p.bin(f), k) << f;

    // Amplitude 1 on a bin centre: the bin holds the sine's mean square.
    Tone tone{48000, {{85 * 11.71875, 1.0}}};
    std::vector<float> out(2048);
    p.compute(tone.next(4096), out);
    EXPECT_NEAR(out[85], 0.5, 1e-3);
}

TEST(SpectrumView, BandsSkipDCAndEndBeforeTheTopEdge) {
    const SpectrumView v{{100, 1, 2, 4, 8}, 50};
    struct Case {
        double low, high;
        float power;
    };
    const Case cases[] = {
        {0, 100, 1},      // bin 0 skipped, bin 2 begins the excluded end
        {0, 101, 3},      // ceil(101 / 50) = 3
        {50, 150, 3},     // bins 1 and 2
        {51, 150, 2},     // ceil(51 / 50) = 2
        {100, 10000, 14}, // held to the bin count
        {200, 100, 0},    // empty range
        {300, 400, 0},    // beyond the spectrum
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(v.power(c.low, c.high), c.power) << c.low << "-" << c.high;
    EXPECT_FLOAT_EQ(v.levelDB(50, 150), powerToDB(3.0f / 100));
    EXPECT_FLOAT_EQ(v.levelDB(300, 400), powerToDB(1e-14f / 100));
    EXPECT_DOUBLE_EQ(v.nyquist(), 250);
    EXPECT_NE(v, (SpectrumView{{100, 1, 2, 4, 8}, 25}));
}

TEST(Spectra, SizesFollowTheRate) {
    struct Case {
        double rate;
        int main, hum;
    };
    for (auto [rate, main, hum] : {Case{48000, 4096, 16384}, Case{44100, 4096, 16384}, Case{16000, 2048, 8192},
                                   Case{8000, 1024, 4096}, Case{24000, 2048, 8192}, Case{96000, 4096, 32768}}) {
        const Spectra s(static_cast<int>(rate / 50), rate);
        EXPECT_EQ(s.fft->size(), main) << rate;
        EXPECT_EQ(s.humFFT->size(), hum) << rate;
    }
}

TEST(Spectra, VoiceHopsBuildTheVoiceSpectrumAndSibilance) {
    Spectra s(960, 48000);
    // Equal sines at 1.5 kHz and 5 kHz: sibilance = 10 log10(1000 / 3500).
    Tone tone{48000, {{1500, 0.1}, {5000, 0.1}}};
    for (int i = 0; i < 4; ++i) s.add(tone.next(960), true, -60.0f, false, -20);
    EXPECT_FALSE(s.voice); // 3840 samples: the first FFT needs 4096
    s.add(tone.next(960), true, -60.0f, false, -20);
    ASSERT_TRUE(s.voice);
    EXPECT_EQ(s.filled, 4800 - 2048);
    EXPECT_FALSE(s.noise);
    ASSERT_EQ(s.sibilance.size(), 1);
    EXPECT_NEAR(s.sibilance[0], 10 * std::log10(1000.0 / 3500.0), 0.05);
    // Summed over its lobe, a Hann-windowed line holds 1.5 times its mean square.
    const SpectrumView voice{*s.voice, s.fft->binWidth()};
    EXPECT_NEAR(voice.power(1400, 1600), 1.5 * 0.005, 2e-4);
    EXPECT_NEAR(voice.power(4900, 5100), 1.5 * 0.005, 2e-4);
}

TEST(Spectra, ALoudHopWeighsAtMostFourTimesTheAverage) {
    Spectra s(960, 48000);
    Tone quiet{48000, {{1000, 0.01}}};
    for (int i = 0; i < 5; ++i) s.add(quiet.next(960), true, std::nullopt, false, -40);
    ASSERT_TRUE(s.voice);
    const float before = Dsp::sum(*s.voice);
    // 2048 loud samples complete the next hop; its input is half quiet, half loud.
    Tone loud{48000, {{1000, 1.0}}};
    s.add(loud.next(2048 - s.filled + 2048), true, std::nullopt, false, 0);
    const double w = std::min(1.0, (2048 / 48000.0) / 3);
    EXPECT_NEAR(Dsp::sum(*s.voice), before * (1 - w) + 4 * before * w, before * 1e-4);
}

TEST(Spectra, QuietHopsLearnNoiseNearTheFloorOnly) {
    Spectra s(960, 48000);
    Tone hiss{48000, {{300, 0.001}}};
    // Too loud for the floor (level > floor + 6), and without a floor: nothing learned.
    for (int i = 0; i < 5; ++i) s.add(hiss.next(960), false, -70.0f, false, -63.9f);
    for (int i = 0; i < 3; ++i) s.add(hiss.next(960), false, std::nullopt, false, -80);
    EXPECT_FALSE(s.noise);
    s.add(hiss.next(960), false, -70.0f, false, -64.0f);
    s.add(hiss.next(960), false, -70.0f, false, -64.0f);
    ASSERT_TRUE(s.noise);
    EXPECT_EQ(s.noiseLearnedAtDB, -70.0f);
    EXPECT_FALSE(s.voice);
    EXPECT_TRUE(s.sibilance.empty());
}

TEST(Spectra, FarEndMovesTheInputOnButAddsNothing) {
    Spectra s(960, 48000);
    Tone tone{48000, {{1000, 0.5}}};
    for (int i = 0; i < 10; ++i) s.add(tone.next(960), true, -70.0f, true, -10);
    EXPECT_FALSE(s.voice);
    EXPECT_FALSE(s.noise);
    EXPECT_TRUE(s.sibilance.empty());
    EXPECT_EQ(s.filled, 2048 + (9600 - 4096) % 2048);
    // The first voice hop after it uses the recent input, not stale samples.
    s.add(tone.next(960), true, -70.0f, false, -10);
    ASSERT_TRUE(s.voice);
    EXPECT_NEAR((SpectrumView{*s.voice, s.fft->binWidth()}.power(900, 1100)), 1.5 * 0.125, 2e-3);
}

TEST(Spectra, NarrowBandHasNoSibilance) {
    Spectra s(160, 8000);
    EXPECT_EQ(s.fft->size(), 1024);
    Tone tone{8000, {{1500, 0.3}}};
    for (int i = 0; i < 20; ++i) s.add(tone.next(160), true, -70.0f, false, -10);
    EXPECT_TRUE(s.voice);
    EXPECT_TRUE(s.sibilance.empty());
}

TEST(Spectra, ResetKeepsTheFFTsAndSibilance) {
    Spectra s(960, 48000);
    Tone tone{48000, {{1500, 0.1}, {5000, 0.1}}};
    for (int i = 0; i < 8; ++i) s.add(tone.next(960), true, -60.0f, false, -20);
    for (int i = 0; i < 8; ++i) s.add(tone.next(960), false, -60.0f, false, -60);
    ASSERT_TRUE(s.voice && s.noise);
    const Spectra r = s.reset();
    EXPECT_EQ(r.fft, s.fft);
    EXPECT_EQ(r.humFFT, s.humFFT);
    EXPECT_EQ(r.sibilance, s.sibilance);
    EXPECT_FALSE(r.sibilance.empty());
    EXPECT_FALSE(r.voice || r.noise || r.hum || r.noiseLearnedAtDB);
    EXPECT_EQ(r.filled, 0);
    EXPECT_EQ(r.humHeld, 0);
}

TEST(Spectra, HumWaitsFiveFramesAndDropsThemWhenTheQuietEnds) {
    Tone mains{48000, {{50, 0.01}}};
    std::vector<std::vector<float>> frames;
    for (int i = 0; i < 40; ++i) frames.push_back(mains.next(960));

    Spectra s(960, 48000);
    for (int i = 0; i < 5; ++i) s.addQuiet(frames[static_cast<size_t>(i)], true);
    s.addQuiet(frames[5], false); // the stretch ends: the five waiting frames are dropped
    EXPECT_EQ(s.humHeld, 0);
    EXPECT_EQ(s.humFilled, 0);

    // 16384 samples are 17.07 frames; the 18th frame given to the hum FFT
    // completes the block, and it arrives five frames late.
    for (int i = 0; i < 22; ++i) s.addQuiet(frames[static_cast<size_t>(i)], true);
    EXPECT_FALSE(s.hum);
    s.addQuiet(frames[22], true);
    ASSERT_TRUE(s.hum);
    // Blocks do not overlap: the rest of the frame starts the next block.
    EXPECT_EQ(s.humFilled, 18 * 960 - 16384);

    // The block is exactly the first 16384 samples, in order.
    std::vector<float> first;
    for (const auto& f : frames) first.insert(first.end(), f.begin(), f.end());
    first.resize(16384);
    std::vector<float> expected(8192);
    s.humFFT->compute(first, expected);
    EXPECT_EQ(*s.hum, expected);
    EXPECT_NEAR((SpectrumView{*s.hum, s.humFFT->binWidth()}.power(45, 55)), 1.5 * 0.00005, 2e-6);
}

} // namespace
} // namespace talvane
