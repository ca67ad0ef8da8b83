/*
 * Checks the two things Motion supplies: a spring timing curve and a helper that starts an
 * animation. The spring starts at 0, overshoots 1 by less than 3 per cent and settles within 0.001
 * of 1 at springSeconds(). curve(false) is that spring stretched over its duration, and
 * curve(true) is a 200 ms InOutQuad ease. run() reads the environment flags set on an ancestor
 * widget: a snapshot jumps to the end value, and reduce motion runs a 200 ms glide from the last
 * value.
 */
#include "Talvane/views/Motion.hpp"

#include "Talvane/views/ViewEnvironment.hpp"
#include "tests/support/QtApp.hpp"

#include <QVariantAnimation>
#include <QWidget>
#include <gtest/gtest.h>

using namespace talvane;

TEST(Motion, SpringSettlesAfterASmallOvershoot) {
    EXPECT_EQ(Motion::spring(0), 0);
    double peak = 0;
    // Sampling every millisecond finds the overshoot peak to within the spring's slope over 1 ms.
    for (double t = 0; t < Motion::springSeconds(); t += 0.001) peak = std::max(peak, Motion::spring(t));
    EXPECT_GT(peak, 1.0);
    EXPECT_LT(peak, 1.03);
    EXPECT_NEAR(Motion::spring(Motion::springSeconds()), 1.0, 0.001);

    const Motion::Curve spring = Motion::curve(false);
    EXPECT_EQ(spring.easing.valueForProgress(1), 1);
    // Progress 0.5 matches the spring at half its duration, so the easing curve is the spring with
    // time scaled to 0..1.
    EXPECT_NEAR(spring.easing.valueForProgress(0.5), Motion::spring(Motion::springSeconds() / 2), 1e-9);
    const Motion::Curve ease = Motion::curve(true);
    EXPECT_EQ(ease.milliseconds, 200);
    EXPECT_EQ(ease.easing.type(), QEasingCurve::InOutQuad);
}

TEST(Motion, SnapshotsJumpToTheEndAndLiveViewsAnimate) {
    test::qtApp();
    QWidget root;
    QWidget child(&root);
    QVariantAnimation animation;
    double seen = -1;
    QObject::connect(&animation, &QVariantAnimation::valueChanged, [&](const QVariant& v) { seen = v.toDouble(); });

    // The flag is set on root but run() is given child, so run() reads the flag through the
    // widget's ancestors.
    ViewEnvironment::setSnapshot(root, true);
    Motion::run(animation, 0.0, &child);
    Motion::run(animation, 5.0, &child);
    // Under a snapshot the last call's value, 5, is emitted at once and nothing keeps running.
    EXPECT_EQ(seen, 5.0);
    EXPECT_EQ(animation.state(), QAbstractAnimation::Stopped);

    ViewEnvironment::setSnapshot(root, false);
    ViewEnvironment::setReduceMotion(root, true);
    Motion::run(animation, 9.0, &child);
    EXPECT_EQ(animation.state(), QAbstractAnimation::Running);
    // The glide starts at 5, the value the snapshot run jumped to, not at 0.
    EXPECT_EQ(animation.startValue().toDouble(), 5.0);
    EXPECT_EQ(animation.duration(), 200);
    animation.stop();
}
