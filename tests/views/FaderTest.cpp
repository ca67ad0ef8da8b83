/*
 * Checks the input-volume fader. FaderInput turns drags, key steps and scrolls into values from 0
 * to 1 and shows each one at once. It hands values to its set callback at most every 50 ms on its
 * clock, except final values, which go at once. scrollReport turns wheel and touchpad events into
 * notch counts, and FaderView wires pointer, keys and accessibility actions to the input.
 */
#include "Talvane/views/Fader.hpp"

#include "tests/support/QtApp.hpp"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

using namespace talvane;

namespace {

// Drives an input from a manual clock that starts at 100 and records every value the input passes
// to set.
struct Sink {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(100);
    FaderInput input{clock};
    std::vector<float> sent;

    explicit Sink(std::optional<float> value) {
        input.setValue(value);
        input.set = [this](float v) { sent.push_back(v); };
    }
};

} // namespace

TEST(FaderInput, DragMapsThePointerToTheThumbCentreAndHoldsTheEnds) {
    // A 156-high track: travel 144, 100 % at 6 from the top, 0 % at 6 from the bottom.
    struct Case {
        double y, travel;
        float expected;
    };
    // The value is 1 − (y − 6) / travel, held within 0 to 1, so y 78 on a travel of 144 gives 1 −
    // 72/144 = 0.5. With zero or negative travel, y above 6 gives 1 and y at or below 6 gives 0.
    const Case cases[] = {
        {6, 144, 1.0f},   {150, 144, 0.0f}, {78, 144, 0.5f}, {-40, 144, 1.0f},
        {400, 144, 0.0f}, {6, 0, 0.0f},     {5, 0, 1.0f},    {7, 0, 0.0f}, // no travel: an end, never a reversed value
        {7, -10, 0.0f}, // a track shorter than the thumb is no travel either
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "y " << c.y << " travel " << c.travel);
        Sink sink(0.3f);
        // The final flag makes each drag send at once, so each case sends exactly one value.
        sink.input.dragTo(c.y, true, c.travel);
        ASSERT_EQ(sink.sent.size(), 1u);
        EXPECT_FLOAT_EQ(sink.sent[0], c.expected);
    }
}

TEST(FaderInput, AGestureReachesTheModelAtMostEvery50msAndAlwaysAtItsEnd) {
    Sink sink(0.5f);
    sink.input.dragTo(6, false, 144); // the first value goes at once
    EXPECT_EQ(sink.sent, std::vector<float>{1.0f});
    // The clock counts in seconds, so 0.02 is 20 ms.
    sink.clock->advance(0.02);
    sink.input.dragTo(78, false, 144); // shown, not sent
    EXPECT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.input.dragged(), 0.5f);
    EXPECT_FLOAT_EQ(sink.input.shown(), 0.5f);
    // 20 ms plus 35 ms makes 55 ms since the first send, so this value goes out.
    sink.clock->advance(0.035); // past 50 ms since the last value sent
    sink.input.dragTo(150, false, 144);
    EXPECT_EQ(sink.sent, (std::vector<float>{1.0f, 0.0f}));
    sink.clock->advance(0.001);
    // y 114 gives 1 − 108/144 = 0.25, and ending the gesture clears dragged().
    sink.input.dragTo(114, true, 144); // the end goes at once, however soon
    EXPECT_EQ(sink.sent, (std::vector<float>{1.0f, 0.0f, 0.25f}));
    EXPECT_FALSE(sink.input.dragged());
    sink.input.setValue(0.25f);
    EXPECT_FLOAT_EQ(sink.input.shown(), 0.25f);
}

TEST(FaderInput, KeysAndStepsMoveByAFifthOfATenthAndAreFinal) {
    Sink sink(0.98f);
    // Steps stop at 1, so 0.98 plus a step gives 1 both times, and from 0.5 one step down gives
    // 0.45.
    sink.input.step(true, FaderInput::keyStep);
    sink.input.step(true, FaderInput::keyStep); // no throttle on final steps
    EXPECT_EQ(sink.sent, (std::vector<float>{1.0f, 1.0f}));
    sink.input.setValue(0.5f);
    sink.input.step(true, -FaderInput::keyStep);
    EXPECT_FLOAT_EQ(sink.sent.back(), 0.45f);
    EXPECT_FALSE(sink.input.dragged());
}

TEST(FaderInput, WithoutAVolumeControlNothingMoves) {
    Sink sink(std::nullopt);
    sink.input.step(true, 0.05f);
    sink.input.scrollBy(true, 3);
    EXPECT_TRUE(sink.sent.empty());
    EXPECT_EQ(sink.input.shown(), 0.0f);
}

TEST(FaderInput, ScrollsBuildOnTheGestureValue) {
    Sink sink(0.5f);
    // Each notch moves 0.05 from the gesture's own value, not the model's, so the second notch
    // reaches 0.60 while the model still holds 0.5.
    sink.input.scrollBy(false, 1); // 0.55, sent at once
    sink.input.scrollBy(false, 1); // 0.60, within 50 ms: shown only
    EXPECT_FLOAT_EQ(sink.input.shown(), 0.60f);
    sink.input.scrollBy(true, 0); // the end sends where the gesture stands
    ASSERT_EQ(sink.sent.size(), 2u);
    EXPECT_FLOAT_EQ(sink.sent[0], 0.55f);
    EXPECT_FLOAT_EQ(sink.sent[1], 0.60f);
    sink.input.setValue(0.99f);
    sink.input.scrollBy(true, 4);
    EXPECT_EQ(sink.sent.back(), 1.0f); // never past the end
}

TEST(ScrollReport, NotchesTouchpadsAndPhases) {
    struct Case {
        const char* what;
        QPoint angle, pixel;
        Qt::ScrollPhase phase;
        std::optional<ScrollReport> expected;
    };
    // A notch is 120 angle units, so 30 is a quarter notch, and without a phase the angle counts
    // even when pixels are given. With a phase, the pixel delta counts at ten pixels to a notch,
    // and only ScrollEnd is final.
    const Case cases[] = {
        {"one notch up", {0, 120}, {}, Qt::NoScrollPhase, ScrollReport{1, true}},
        {"two notches down", {0, -240}, {}, Qt::NoScrollPhase, ScrollReport{-2, true}},
        {"a high-resolution wheel's part notch", {0, 30}, {}, Qt::NoScrollPhase, ScrollReport{0.25f, true}},
        {"a touchpad without phases counts as a wheel", {0, 60}, {0, 12}, Qt::NoScrollPhase, ScrollReport{0.5f, true}},
        {"a sideways notch", {120, 0}, {}, Qt::NoScrollPhase, std::nullopt},
        {"touchpad begins", {0, 24}, {0, 20}, Qt::ScrollBegin, ScrollReport{2, false}},
        {"touchpad moves", {0, 6}, {0, 5}, Qt::ScrollUpdate, ScrollReport{0.5f, false}},
        {"touchpad momentum", {0, -12}, {0, -10}, Qt::ScrollMomentum, ScrollReport{-1, false}},
        {"touchpad still in mid-gesture", {}, {}, Qt::ScrollUpdate, std::nullopt},
        {"touchpad ends without movement", {}, {}, Qt::ScrollEnd, ScrollReport{0, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(scrollReport(c.angle, c.pixel, c.phase), c.expected);
    }
}

TEST(FaderView, PointerKeysAndAccessibilityReachTheModelThroughSet) {
    test::qtApp();
    auto clock = std::make_shared<ManualClock>(10);
    FaderView fader(nullptr, clock);
    std::vector<float> sent;
    fader.setSendTo([&](float v) { sent.push_back(v); });
    // The reason text is passed, but with a volume present the tooltip stays the generic one.
    fader.set(0.5f, QStringLiteral("The system can't set USB Mic's input volume."));
    fader.resize(fader.sizeHint());

    QTest::mousePress(&fader, Qt::LeftButton, {}, QPoint(fader.width() / 2, 6));
    EXPECT_EQ(sent, std::vector<float>{1.0f});
    EXPECT_EQ(fader.caption(), QStringLiteral("100 %"));
    EXPECT_EQ(fader.accessibleValue(), QStringLiteral("50 %")); // the model's value, not the drag
    // Releasing far below the track pins the value at 0 and ends the gesture.
    QTest::mouseRelease(&fader, Qt::LeftButton, {}, QPoint(fader.width() / 2, 400));
    EXPECT_EQ(sent, (std::vector<float>{1.0f, 0.0f}));

    fader.setFocus();
    // The send callback never updates the model, so Up steps from its 0.5 to 0.55 and the
    // accessible decrease steps to 0.45.
    QTest::keyClick(&fader, Qt::Key_Up);
    EXPECT_FLOAT_EQ(sent.back(), 0.55f);

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&fader);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Slider);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Input volume"));
    auto* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    actions->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_FLOAT_EQ(sent.back(), 0.45f);
    EXPECT_EQ(fader.toolTip(), QStringLiteral("Input volume in the system"));
}

TEST(FaderView, WithoutAVolumeControlItIsDimmedAndTakesNoInput) {
    test::qtApp();
    FaderView fader(nullptr, std::make_shared<ManualClock>(0));
    std::vector<float> sent;
    fader.setSendTo([&](float v) { sent.push_back(v); });
    const QString why = QStringLiteral("The system can't set USB Mic's input volume. Use the mic's own knob or app.");
    // With no value, the fader ignores pointer, key and accessible input, refuses focus, shows an
    // em dash and gives the reason as both its tooltip and its accessible value.
    fader.set(std::nullopt, why);
    fader.resize(fader.sizeHint());
    QTest::mousePress(&fader, Qt::LeftButton, {}, QPoint(fader.width() / 2, 6));
    QTest::keyClick(&fader, Qt::Key_Up);
    fader.accessibleStep(1);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(fader.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(fader.caption(), QStringLiteral("\u2014"));
    EXPECT_EQ(fader.toolTip(), why);
    EXPECT_EQ(fader.accessibleValue(), why);
}
