/*
 * Tests the small level helpers. FrameMeter::measure gives a frame's power, peak, clip flag and
 * all-zero flag, and loudestDB picks the loudest fixed-size frame. The dB conversions map
 * non-positive, tiny and NaN powers to the -140 floor. percentile picks the truncated index into
 * the sorted values and clamps it to the ends.
 */
#include "core/measurement/Decibels.hpp"
#include "core/measurement/FrameMeter.hpp"
#include "core/measurement/Percentile.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace talvane {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

TEST(FrameMeter, ClipNeedsThreeSamplesInARowAtTheLimit) {
    struct Case {
        std::vector<float> frame;
        bool clipped;
    };
    // Clipping needs three samples in a row with magnitude at least 0.99. Two runs of two fall
    // short, 0.98 is below the limit, and a two-sample frame can never qualify.
    const Case cases[] = {
        {{0.995f, -0.995f, 0.995f, 0.1f}, true},         // sign does not matter
        {{0.995f, 0.995f, 0.5f, 0.995f, 0.995f}, false}, // two runs of two
        {{0.98f, 0.98f, 0.98f, 0.98f}, false},           // below the limit
        {{0.2f, 0.99f, 0.99f, 0.99f}, true},             // the limit itself counts
        {{1.0f, 1.0f}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(FrameMeter::measure(c.frame).clipped, c.clipped) << c.frame.size();
}

TEST(FrameMeter, MeasuresPowerPeakAndSilence) {
    const FrameStats s = FrameMeter::measure(std::vector<float>{0.5f, -0.5f, 0.5f, -1.0f});
    EXPECT_FLOAT_EQ(s.power, (0.25f * 3 + 1.0f) / 4);
    EXPECT_FLOAT_EQ(s.peak, 1.0f);
    EXPECT_FALSE(s.allZero);

    const FrameStats zero = FrameMeter::measure(std::vector<float>(960, 0.0f));
    // Field order is power, peak, clipped, allZero. A zero frame gives power 0, which reads as
    // -140 dB.
    EXPECT_EQ(zero, (FrameStats{0, 0, false, true}));
    EXPECT_FLOAT_EQ(zero.db(), -140.0f);

    // An empty frame measures the same as a frame of zeros.
    EXPECT_EQ(FrameMeter::measure({}), (FrameStats{0, 0, false, true}));

    // Full-scale square wave is 0 dB.
    EXPECT_FLOAT_EQ(FrameMeter::measure(std::vector<float>{1, -1, 1, -1}).db(), 0.0f);
}

TEST(FrameMeter, LoudestDBTakesTheLoudestFrame) {
    EXPECT_FLOAT_EQ(FrameMeter::loudestDB({}, 480), -140.0f);
    // Frames of 2: [0.1, 0.1], [1, 0], [0.5] (short last frame).
    const std::vector<float> x{0.1f, 0.1f, 1.0f, 0.0f, 0.5f};
    // The frames have powers 0.01, 0.5 and 0.25, so the loudest is 0.5.
    EXPECT_FLOAT_EQ(FrameMeter::loudestDB(x, 2), powerToDB(0.5f));
    // Frame size 0 measures frames of one sample.
    EXPECT_FLOAT_EQ(FrameMeter::loudestDB(x, 0), 0.0f);
    // The short last frame can be the loudest.
    EXPECT_FLOAT_EQ(FrameMeter::loudestDB(std::vector<float>{0.1f, 0.1f, 0.1f, 0.8f}, 3), powerToDB(0.64f));
}

TEST(Decibels, ConversionsAndTheSilenceFloor) {
    struct Case {
        float in, out;
    };
    for (auto [p, db] :
         {Case{1, 0}, Case{0.01f, -20}, Case{0, -140}, Case{-1, -140}, Case{1e-20f, -140}, Case{nan, -140}})
        EXPECT_FLOAT_EQ(powerToDB(p), db) << p;
    for (auto [a, db] : {Case{1, 0}, Case{0.1f, -20}, Case{0, -140}}) EXPECT_FLOAT_EQ(amplitudeToDB(a), db) << a;
    EXPECT_FLOAT_EQ(dbToPower(-20), 0.01f);
    EXPECT_FLOAT_EQ(dbToAmplitude(-20), 0.1f);
    EXPECT_FLOAT_EQ(powerToDB(dbToPower(-37.5f)), -37.5f);
}

TEST(Percentile, PicksTheTruncatedIndexOfTheSortedValues) {
    // The index is trunc(p * n): 0.1 * 3 = 0.3 gives index 0, the value 1. The median of four
    // takes index 2 of 1, 2, 3, 4.
    EXPECT_EQ(percentile(std::vector<int>{5, 1, 3}, 0.1), 1);
    EXPECT_EQ(median(std::vector<int>{4, 1, 3, 2}), 3); // upper middle
    EXPECT_EQ(percentile(std::vector<int>{}, 0.5), std::nullopt);
    EXPECT_EQ(percentile(std::vector<int>{5, 1, 3}, 1.0), 5);  // held to the last
    EXPECT_EQ(percentile(std::vector<int>{5, 1, 3}, 0.99), 5); // trunc(2.97) = 2
    EXPECT_EQ(percentile(std::vector<int>{5, 1, 3}, 0.66), 3); // trunc(1.98) = 1
    // A negative fraction clamps to the first value.
    EXPECT_EQ(percentile(std::vector<int>{5, 1, 3}, -0.5), 1);
}

TEST(Percentile, IsSafeForAnyFloatInput) {
    // NaNs sort after every number; infinities are ordinary extremes.
    std::vector<float> v{3, nan, -inf, 1, nan, inf, 2};
    EXPECT_EQ(percentile(v, 0.0), -inf);
    EXPECT_EQ(median(v), 3.0f); // sorted: -inf 1 2 3 inf nan nan
    // 4/7 * 7 = 4 gives index 4, which is inf.
    EXPECT_EQ(percentile(v, 4.0 / 7.0), inf);
    EXPECT_TRUE(std::isnan(*percentile(v, 1.0)));
    std::vector<float> many(1000, nan);
    for (int i = 0; i < 500; ++i) many[static_cast<size_t>(i) * 2] = static_cast<float>(i);
    // 500 numbers (0 to 499) sort before 500 NaNs. 0.25 * 1000 = 250 picks the value 250.
    EXPECT_EQ(percentile(many, 0.25), 250.0f);
}

} // namespace
} // namespace talvane
