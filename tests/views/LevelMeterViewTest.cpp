#include "Talvane/views/LevelMeterView.hpp"

#include "tests/support/QtApp.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace talvane {
namespace {

using Reading = LevelMeterView::Reading;

TEST(LevelMeterViewTest, LitCounts) {
    const struct {
        float db;
        int lit;
    } cases[] = {{0, 30},  {6, 30},   {-0.5f, 29}, {-58, 1},   {-59, 0},
                 {-60, 0}, {-61, -1}, {-140, -40}, {NAN, -40}, {-INFINITY, -40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.db);
        EXPECT_EQ(LevelMeterView::litCount(Reading{c.db, c.db, false, {}}), c.lit);
    }
    // LEDs 27 to 29 red, 21 to 26 yellow, the rest green.
    EXPECT_EQ(LevelMeterView::litColor(27), QColor(0xFF, 0x4A, 0x1F));
    EXPECT_EQ(LevelMeterView::litColor(26), QColor(0xFA, 0xCC, 0x15));
    EXPECT_EQ(LevelMeterView::litColor(21), QColor(0xFA, 0xCC, 0x15));
    EXPECT_EQ(LevelMeterView::litColor(20), QColor(0x4A, 0xDE, 0x80));
    EXPECT_NEAR(LevelMeterView::unlitColor(0).alphaF(), 0.13, 0.01);
}

// Widgets need the application before the fixture's members are made.
struct WithApp {
    WithApp() { test::qtApp(); }
};

struct LevelMeterFixture : ::testing::Test, WithApp {
    LevelMeterFixture() {
        view.resize(44, 160);
        view.setListening(true);
    }
    void show(float level, float peak, bool clipped = false, std::optional<float> pauseNoise = {},
              std::optional<float> floor = {}) {
        Meters m;
        m.levelDB = level;
        m.peakDB = peak;
        m.signalClipped = clipped;
        m.pauseNoiseDB = pauseNoise;
        m.floorDB = floor;
        live.meters.set(m);
        view.refresh();
    }
    double now = 50;
    LiveMeters live{Meters(), Timeline(), {}};
    LevelMeterView view{live, nullptr, [this] { return now; }};
};

TEST_F(LevelMeterFixture, ShowsTheReadingAndNothingWhileNotListening) {
    show(-30, -20, true, std::nullopt, -60.f); // the pause noise falls back to the floor
    EXPECT_EQ(view.lit(), 15);
    EXPECT_TRUE(view.clipLit());
    EXPECT_EQ(view.peakShown(), -20);
    EXPECT_EQ(view.floorShown(), -60); // exactly at the bottom still shows
    show(-30, -20, false, -45.f, -60.f);
    EXPECT_EQ(view.floorShown(), -45);
    show(-30, -20, false, -60.5f);
    EXPECT_FALSE(view.floorShown());

    view.setListening(false);
    EXPECT_EQ(view.lit(), -1);
    EXPECT_FALSE(view.clipLit());
    EXPECT_FALSE(view.peakShown());
    EXPECT_FALSE(view.floorShown());
}

TEST_F(LevelMeterFixture, PeakAtTheBottomEdge) {
    show(-70, -60);
    EXPECT_EQ(view.peakShown(), -60);
    now += 100; // the old hold has long fallen away
    show(-70, -60.5f);
    EXPECT_FALSE(view.peakShown());
    // A level that is not a number lights nothing and shows no peak.
    now += 100;
    show(NAN, NAN);
    EXPECT_EQ(view.lit(), -40);
    EXPECT_FALSE(view.peakShown());
}

// The peak holds for 1.5 s, then falls at 20 dB a second, never below the level.
TEST_F(LevelMeterFixture, PeakHoldsThenFalls) {
    show(-40, -10);
    EXPECT_EQ(view.hold().db, -10);
    now += 1.0;
    show(-40, -20); // 10 dB lower, 1 s later: the marker stays
    EXPECT_EQ(view.peakShown(), -10);
    EXPECT_EQ(view.hold().at, 50);
    now += 1.0;
    show(-40, -20); // the hold has fallen 10 dB: the new peak takes over
    EXPECT_EQ(view.peakShown(), -20);
    EXPECT_EQ(view.hold().at, 52);
    EXPECT_EQ(view.hold().db, -20);
}

// An unchanged reading redraws only while the marker is still falling.
TEST_F(LevelMeterFixture, SameReadingRedrawsOnlyWhileThePeakFalls) {
    show(-40, -10);
    show(-40, -30); // a lower peak leaves the hold where it is
    EXPECT_EQ(view.peakShown(), -10);
    const int redraws = view.redraws();
    now += 1.0;
    view.refresh(); // holding: nothing to do
    EXPECT_EQ(view.redraws(), redraws);
    now += 1.0;
    view.refresh(); // falling
    EXPECT_EQ(view.redraws(), redraws + 1);
    EXPECT_EQ(view.peakShown(), -20);
    for (int tick = 0; tick < 200; ++tick) { // ten seconds of results
        now += 0.05;
        view.refresh();
    }
    EXPECT_EQ(view.peakShown(), -30); // fell to the current peak, which then held anew
    const int settled = view.redraws();
    now += 1;
    view.refresh(); // holding
    EXPECT_EQ(view.redraws(), settled);
    show(-40, -50);
    now += 10;
    const int fallen = view.redraws();
    view.refresh(); // fell below the level long ago: nothing moves
    EXPECT_EQ(view.redraws(), fallen);
}

} // namespace
} // namespace talvane
