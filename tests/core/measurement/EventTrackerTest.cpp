#include "core/measurement/EventTracker.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace talvane {
namespace {

// Feeds step powers so that the tracker's smoothed level (the mean of the last
// three powers) takes exactly the wanted values.
struct Driver {
    EventTracker tracker;
    double p1 = 0, p2 = 0; // the last two powers given

    std::optional<double> level(double db, std::optional<float> floor = -70.0f, bool voice = true) {
        const double p = 3 * std::pow(10.0, db / 10) - p1 - p2;
        p2 = p1;
        p1 = p;
        return tracker.step(static_cast<float>(p), floor, voice);
    }
    void steady(double db, std::optional<float> floor = -70.0f, bool voice = true) {
        for (int i = 0; i < 3; ++i) {
            const double p = std::pow(10.0, db / 10);
            p2 = p1;
            p1 = p;
            tracker.step(static_cast<float>(p), floor, voice);
        }
    }
    // A fall of 1 dB per step from `from`; gives what the steps returned.
    std::vector<double> fall(double from, int steps, std::optional<float> floor = -70.0f, bool voice = true) {
        std::vector<double> got;
        for (int i = 1; i <= steps; ++i)
            if (auto r = level(from - i, floor, voice)) got.push_back(*r);
        return got;
    }
};

TEST(EventTracker, AFastFallDuringVoiceGivesItsRT60) {
    Driver d;
    d.steady(-20);
    for (int i = 1; i < 10; ++i) EXPECT_EQ(d.level(-20 - i), std::nullopt) << i;
    EXPECT_EQ(d.tracker.decay->steps, 9);
    EXPECT_EQ(d.tracker.decay->targetDB, 10);
    // The step at -30 completes it: 10 steps * 60 * 0.005 / 10.
    const auto rt60 = d.level(-30.01);
    ASSERT_TRUE(rt60);
    EXPECT_DOUBLE_EQ(*rt60, 0.3);
    EXPECT_FALSE(d.tracker.decay);
    EXPECT_EQ(d.tracker.rt60s.elements(), std::vector<double>{0.3});
    EXPECT_FALSE(d.tracker.reverbSeconds);
}

TEST(EventTracker, StartsOnlyStrictlyAboveTheHeight) {
    // -50 dB is exact for these powers, so the strict comparison is what decides.
    ASSERT_EQ(powerToDB(1e-5f), -50.0f);
    struct Case {
        float floor;
        bool starts;
    };
    for (auto [floor, starts] : {Case{-65.1f, true}, Case{-65.0f, false}, Case{-40.0f, false}}) {
        Driver d;
        d.steady(-50, floor);
        d.level(-51, floor);
        EXPECT_EQ(d.tracker.decay.has_value(), starts) << floor;
    }
}

TEST(EventTracker, NeedsVoiceAtTheStartOnly) {
    // A fall whose first steps come without voice starts nothing there; when
    // voice returns while it still falls fast, a decay starts from that point.
    Driver late;
    late.steady(-20);
    EXPECT_TRUE(late.fall(-20, 3, -70.0f, false).empty());
    EXPECT_FALSE(late.tracker.decay);
    late.level(-24);
    ASSERT_TRUE(late.tracker.decay);
    EXPECT_FLOAT_EQ(late.tracker.decay->startDB, -23);

    // Once started, the decay is followed without voice.
    Driver running;
    running.steady(-20);
    running.level(-21);
    EXPECT_EQ(running.fall(-21, 9, -70.0f, false), std::vector<double>{0.3});
}

TEST(EventTracker, AbortsWhenTheLevelComesBackOrTheFloorGoes) {
    Driver back;
    back.steady(-20);
    back.fall(-20, 5);
    EXPECT_EQ(back.level(-20.4), std::nullopt); // above startDB - 0.5
    EXPECT_FALSE(back.tracker.decay);

    Driver lost;
    lost.steady(-20);
    lost.fall(-20, 5);
    EXPECT_EQ(lost.level(-26, std::nullopt), std::nullopt);
    EXPECT_FALSE(lost.tracker.decay);
    EXPECT_TRUE(lost.fall(-26, 10, -70.0f, false).empty()); // the rest of the fall counts for nothing
    EXPECT_TRUE(lost.tracker.rt60s.empty());
}

TEST(EventTracker, AStalledFallEndsAfterTwoHundredSteps) {
    struct Case {
        int stalled; // steps held between the start and the completing step
        std::optional<double> result;
    };
    // Counted steps: the start is 1, the stalled ones follow, the final fall is the last.
    for (auto [stalled, result] : {Case{198, 6.0}, Case{199, std::nullopt}}) {
        Driver d;
        d.steady(-20);
        d.level(-21);
        std::optional<double> got;
        for (int i = 0; i < stalled; ++i) got = d.level(i % 2 ? -21 : -22);
        EXPECT_EQ(got, std::nullopt);
        got = d.level(-31);
        EXPECT_EQ(got, result) << stalled;
        EXPECT_FALSE(d.tracker.decay);
    }
}

TEST(EventTracker, ReverbIsTheUpperMedianOnceTenDecaysCompleted) {
    Driver d;
    std::vector<double> got;
    for (int n = 1; n <= 11; ++n) {
        d.steady(-20);
        d.level(-21);
        // Decay n takes n + 9 steps: 1 dB per step, then the completing step.
        for (int i = 0; i < n - 1; ++i) d.level(-21.5);
        auto r = d.fall(-21, 9 - 1);
        r.push_back(*d.level(-30.5));
        got.insert(got.end(), r.begin(), r.end());
        if (n == 9) {
            EXPECT_FALSE(d.tracker.reverbSeconds);
        }
    }
    ASSERT_EQ(got.size(), 11u);
    EXPECT_NEAR(got[0], 0.3, 1e-12);
    EXPECT_NEAR(got[9], 0.57, 1e-12);
    // The ten values 0.30, 0.33, ..., 0.57 then 0.60: the upper middle of eleven is index 5.
    ASSERT_TRUE(d.tracker.reverbSeconds);
    EXPECT_NEAR(*d.tracker.reverbSeconds, 0.45, 1e-12);
}

} // namespace
} // namespace talvane
