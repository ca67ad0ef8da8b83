/*
 * Tests two summaries of a check. RunningMedian is a binned histogram of float samples: the cases
 * pin down which bin a sample lands in, how many bins a range makes, that NaN is dropped, which
 * value the median reports and that copies stay independent. IssueTally counts verdict ticks per
 * level: the cases pin down when its level rule reports a level and how its recent window of 160
 * ticks drops the oldest tick.
 */
#include "core/checks/RunningMedian.hpp"

#include "core/checks/IssueTally.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace talvane {
namespace {

// The one bin holding a sample, or -1.
int binOf(const RunningMedian& h) {
    // Scans bins from the lowest and returns the first non-empty one, so it only names "the" bin
    // when the histogram holds a single sample.
    for (std::size_t i = 0; i < h.counts().size(); ++i)
        if (h.counts()[i] != 0) return static_cast<int>(i);
    return -1;
}

// The cases fit bin = round((sample - lower) / step), clamped to the first and last bin. For
// example, -20.1 in -140..20 by 0.25 gives 119.9 / 0.25 = 479.6, so bin 480. The sample 25 gives
// 660, which is clamped to 640. Infinities and 3e38 clamp the same way, to the bin at their end.
TEST(RunningMedian, SamplesLandInTheNearestBinClampedToTheRange) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float lower, upper, step, sample;
        int bin;
    } cases[] = {
        {-140, 20, 0.25f, -20.1f, 480},
        {-140, 20, 0.25f, -200, 0},
        {-140, 20, 0.25f, 25, 640},
        {-140, 20, 0.25f, inf, 640},
        {-140, 20, 0.25f, -inf, 0},
        {-140, 20, 0.25f, 3e38f, 640},
        {0, 4, 1.0f / 128, 0.5f, 64},
        {0, 4, 1.0f / 128, -0.001f, 0},
        // Halves round away from zero: 0.5 of a bin up, -0.5 down to -1 and clamped.
        {0, 4, 0.25f, 0.125f, 1},
        {0, 4, 0.25f, -0.125f, 0},
    };
    for (const auto& c : cases) {
        RunningMedian h(c.lower, c.upper, c.step);
        h.add(c.sample);
        EXPECT_EQ(binOf(h), c.bin) << c.sample;
        EXPECT_EQ(h.count(), 1);
    }
    // The bin count is (upper - lower) / step + 1, counting both ends: 160 / 0.25 + 1 = 641, 120 /
    // 0.25 + 1 = 481 and 4 * 128 + 1 = 513.
    EXPECT_EQ(RunningMedian(-140, 20, 0.25f).counts().size(), 641u);
    EXPECT_EQ(RunningMedian(-60, 60, 0.25f).counts().size(), 481u);
    EXPECT_EQ(RunningMedian(0, 4, 1.0f / 128).counts().size(), 513u);

    // A NaN sample is ignored. The histogram still equals the copy taken before the add, and its
    // count stays 0.
    RunningMedian h(-140, 20, 0.25f);
    const RunningMedian empty = h;
    h.add(std::nanf(""));
    EXPECT_EQ(h, empty);
    EXPECT_EQ(h.count(), 0);
}

// Samples are reported at their bin's value: 1.1 falls in bin 564.4 → 564, which is -140 + 141 =
// 1.0. With an even count the upper of the two middle samples wins, so {3, 1, 2, 10} sorts to 1,
// 2, 3, 10 and gives 3. An empty histogram gives no median.
TEST(RunningMedian, MedianIsTheMiddleSampleOrTheUpperMiddle) {
    const struct {
        std::vector<float> samples;
        std::optional<float> median;
    } cases[] = {
        {{}, std::nullopt},
        {{1}, 1.0f},
        {{1.1f}, 1.0f}, // on the bin grid
        {{1, 2}, 2.0f},
        {{2, 1}, 2.0f},
        {{1, 2, 3}, 2.0f},
        {{3, 1, 2, 10}, 3.0f},
        {{-30, -30, -30, -10}, -30.0f},
        {{-60, -20, -20, -60}, -20.0f},
    };
    for (const auto& c : cases) {
        RunningMedian h(-140, 20, 0.25f);
        for (float x : c.samples) h.add(x);
        EXPECT_EQ(h.median(), c.median) << c.samples.size();
    }
}

// Each copy of the empty shape takes its own samples without touching the shape or the other
// copies. Equality compares counts, so b and d, built apart, are equal.
TEST(RunningMedian, CopiesShareBinsUntilOneIsWritten) {
    const RunningMedian shape(-140, 20, 0.25f);
    RunningMedian a = shape;
    RunningMedian b = shape;
    a.add(-20);
    b.add(-30);
    b.add(-30);
    EXPECT_EQ(shape.count(), 0);
    EXPECT_EQ(binOf(shape), -1);
    EXPECT_EQ(a.median(), -20.0f);
    EXPECT_EQ(b.median(), -30.0f);
    RunningMedian c = b;
    c.add(-10);
    EXPECT_EQ(b.count(), 2);
    EXPECT_EQ(c.count(), 3);
    EXPECT_NE(b, c);
    RunningMedian d = shape;
    d.add(-30);
    d.add(-30);
    EXPECT_EQ(b, d); // equal by value, not by storage
}

// The cases fit this rule: the counts summed over all levels must exceed half of judged, and then
// the level with the largest count wins. For {fair 3, poor 1} of 5 the sum is 4 > 2.5, and fair
// has the most. For {fair 2} of 4 the sum of 2 is not above 2, so no level is reported.
TEST(IssueTally, CountsWhenHeldInMoreThanHalfAtTheMostHeldLevel) {
    using L = VerdictLevel;
    // Builds a LevelCounts indexed by each level's underlying value. Levels not named stay 0.
    const auto counts = [](std::initializer_list<std::pair<L, std::int64_t>> entries) {
        LevelCounts c{};
        for (auto [level, n] : entries) c[static_cast<std::size_t>(level)] = n;
        return c;
    };
    const struct {
        LevelCounts counts;
        std::int64_t judged;
        std::optional<L> level;
    } cases[] = {
        {counts({{L::fair, 2}}), 4, std::nullopt}, // exactly half is not enough
        {counts({{L::fair, 2}}), 3, L::fair},
        {counts({{L::fair, 2}, {L::poor, 2}}), 5, L::poor}, // a tie goes to the worse level
        {counts({{L::good, 2}, {L::fair, 2}}), 3, L::fair},
        {counts({{L::fair, 3}, {L::poor, 1}}), 5, L::fair},
        {counts({}), 0, std::nullopt},
        {counts({}), 5, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(IssueTally::level(c.counts, c.judged), c.level) << c.judged;
}

TEST(IssueTally, RecentWindowForgetsTheOldestTick) {
    IssueTally t;
    t.add(VerdictLevel::poor);
    // For i from 0 to 158, only odd i adds fair: 79 fair ticks and 80 empty ones, which makes 160
    // ticks with the poor one.
    for (int i = 0; i < 159; ++i) t.add(i % 2 ? std::optional(VerdictLevel::fair) : std::nullopt);
    EXPECT_EQ(t.recentHeld[static_cast<std::size_t>(VerdictLevel::poor)], 1);
    // held counts every tick ever added; recentHeld counts only those still in the window. So poor
    // stays 1 in held, drops to 0 in recentHeld, and held totals 1 + 79 = 80.
    t.add(std::nullopt); // the 161st: the poor tick leaves the window
    EXPECT_EQ(t.judged, 161);
    EXPECT_EQ(t.recent.size(), 160);
    EXPECT_EQ(t.held[static_cast<std::size_t>(VerdictLevel::poor)], 1);
    EXPECT_EQ(t.recentHeld[static_cast<std::size_t>(VerdictLevel::poor)], 0);
    EXPECT_EQ(t.recentHeld[static_cast<std::size_t>(VerdictLevel::fair)], 79);
    EXPECT_EQ(IssueTally::total(t.held), 80);

    // Two tallies holding the same ticks are equal however the window got there.
    IssueTally a, b;
    a.add(VerdictLevel::fair);
    b.add(std::nullopt);
    for (int i = 0; i < 160; ++i) {
        a.add(std::nullopt);
        b.add(std::nullopt);
    }
    EXPECT_EQ(a.recentHeld, b.recentHeld);
    EXPECT_EQ(a.recent, b.recent);
}

} // namespace
} // namespace talvane
