#include "Talvane/views/MicRing.hpp"

#include "Talvane/views/ViewEnvironment.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "tests/support/QtApp.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace talvane {
namespace {

TEST(HaloViewTest, GradientRimFadesWithRadiusAndNeverOutshinesTheMiddle) {
    const struct {
        double radius, stop, rim;
    } cases[] = {
        {36, 30.0 / 36, 0.45 * 4 / 7}, // the ring's 72-point frame
        {44, 30.0 / 44, 0},            // wide glows fade out at the rim
        {60, 0.5, 0},
        {30, 1, 0.45},
        {10, 1, 0.45}, // small ones would exceed 1 as written: held at the glow's own alpha
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.radius);
        const auto g = HaloView::gradient(c.radius);
        EXPECT_DOUBLE_EQ(g.innerAlpha, 0.45);
        EXPECT_DOUBLE_EQ(g.stop, c.stop);
        EXPECT_NEAR(g.rimAlpha, c.rim, 1e-12);
    }
}

struct WithApp {
    WithApp() { test::qtApp(); }
};

struct HaloFixture : ::testing::Test, WithApp {
    void level(float db) {
        Meters m;
        m.levelDB = db;
        live.meters.set(m);
        MainQueue::shared()->drain(); // the tracked re-run
    }
    double now = 10;
    LiveMeters live{Meters(), Timeline(), {}};
    QWidget root;
    HaloView halo{&root, [this] { return now; }};
};

TEST_F(HaloFixture, EnergyFollowsTheLevelInSteps) {
    halo.follow(&live);
    const struct {
        float db;
        double scale;
    } cases[] = {{-30, 1.11}, {0, 1.22}, {6, 1.22}, {-60, 1}, {-90, 1}, {NAN, 1}, {-45, 1 + 0.22 * 16 / 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.db);
        level(c.db);
        EXPECT_DOUBLE_EQ(halo.targetScale(), c.scale);
    }
    // The glide starts from where the glow is shown.
    level(0);
    now += 0.06;
    const double midway = halo.shownScale(now);
    EXPECT_GT(midway, 1 + 0.22 * 16 / 64);
    EXPECT_LT(midway, 1.22);
    level(-60);
    EXPECT_DOUBLE_EQ(halo.shownScale(now), midway);
    EXPECT_NEAR(halo.shownScale(now + 0.12), 1, 1e-6);

    // Within one 1/64 step nothing moves.
    level(-30);
    now += 1;
    level(-29.5f);
    EXPECT_DOUBLE_EQ(halo.shownScale(now), 1.11);
}

TEST_F(HaloFixture, FollowingStartsOnceAndEndsAtRest) {
    halo.follow(&live);
    level(0);
    EXPECT_EQ(halo.energy(), 1);
    halo.follow(&live); // the same values again: nothing restarts
    EXPECT_EQ(halo.energy(), 1);
    halo.follow(nullptr);
    EXPECT_EQ(halo.energy(), 0);
    level(-10); // no longer followed
    EXPECT_EQ(halo.energy(), 0);
    EXPECT_EQ(halo.following(), nullptr);
}

TEST_F(HaloFixture, GlidesDrawFramesOnlyOnScreen) {
    halo.place(QRectF(10, 10, 72, 72));
    halo.setColor(Qt::green);
    root.show();
    halo.setEnergy(0.5);
    EXPECT_TRUE(halo.animating());
    root.hide();
    EXPECT_FALSE(halo.animating());
    halo.setEnergy(0.9);
    EXPECT_FALSE(halo.animating());
    root.show();
    EXPECT_TRUE(halo.animating()); // the glide is still under way
    root.hide();
    now += 1;
    root.show();
    EXPECT_FALSE(halo.animating()); // and now it is over
    root.hide();
}

TEST_F(HaloFixture, TheHaloIsLargerThanTheRingAndLetsTheMouseThrough) {
    halo.place(QRectF(20, 20, 72, 72));
    EXPECT_TRUE(halo.testAttribute(Qt::WA_TransparentForMouseEvents));
    // At its widest the glow reaches 1.22 times the ring: about 88 points.
    EXPECT_GE(halo.width(), std::ceil(72 * 1.22));
    EXPECT_TRUE(halo.geometry().contains(QRectF(56 - 44, 56 - 44, 88, 88).toAlignedRect()));

    // Reduce motion: the ring's halo follows nothing.
    QWidget panel;
    MicRing ring(&panel, &panel);
    ring.setGeometry(10, 10, 72, 72);
    ASSERT_NE(ring.halo(), nullptr);
    EXPECT_EQ(ring.halo()->parentWidget(), &panel);
    ViewEnvironment::setReduceMotion(panel, true);
    ring.set(std::nullopt, VerdictLevel::good, &live);
    EXPECT_EQ(ring.halo()->following(), nullptr);
    ViewEnvironment::setReduceMotion(panel, false);
    ring.set(std::nullopt, VerdictLevel::good, &live);
    EXPECT_EQ(ring.halo()->following(), &live);
}

} // namespace
} // namespace talvane
