/*
 * Tests the tray item in two layers. StatusRules is a set of pure functions for the tooltip, the
 * menu rows and the flash and blink timing. StatusItem holds a shown state on a MainQueue driven
 * by a ManualClock. The hold tests advance the manual clock and drain the queue to fire pending
 * releases without waiting. The blink, click and menu tests pump Qt's real event loop, because
 * those timers run on wall time.
 */
#include "Talvane/shell/StatusItem.hpp"

#include "Talvane/views/ViewEnvironment.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "tests/support/QtApp.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <gtest/gtest.h>

namespace talvane {
namespace {

using Row = StatusRules::MenuRow;
using Kind = StatusRules::MenuRow::Kind;

TEST(StatusRules, TheTooltipJoinsRecordingTitleAndDetail) {
    struct Case {
        std::optional<std::string> title, detail;
        bool recording;
        std::string expected;
    };
    for (const auto& c : {
             // With no title, no detail and no recording, the tooltip is only the name and the
             // dash. When parts are present, "Recording" comes first and the parts are joined by
             // ". ".
             Case{std::nullopt, std::nullopt, false, "Talvane \u2014 "},
             Case{std::nullopt, "Not listening", false, "Talvane \u2014 Not listening"},
             Case{std::nullopt, std::nullopt, true, "Talvane \u2014 Recording"},
             Case{"Too quiet", "Zoom is using USB Mic", true,
                  "Talvane \u2014 Recording. Too quiet. Zoom is using USB Mic"},
             Case{"Too quiet", std::nullopt, false, "Talvane \u2014 Too quiet"},
         }) {
        EXPECT_EQ(StatusRules::tooltip(c.title, c.detail, c.recording), c.expected);
    }
}

TEST(StatusRules, TheMenuOpensWithOpenTalvaneAndEndsWithQuit) {
    // In each case the first argument adds the check row after the open row, an undo title adds
    // its row after that, and the separator and quit row close the list.
    EXPECT_EQ(StatusRules::menu(true, std::nullopt), (std::vector<Row>{{Kind::open, "Open Talvane"},
                                                                       {Kind::check, "Check my mic"},
                                                                       {Kind::separator, ""},
                                                                       {Kind::quit, "Quit Talvane"}}));
    EXPECT_EQ(StatusRules::menu(false, std::nullopt),
              (std::vector<Row>{{Kind::open, "Open Talvane"}, {Kind::separator, ""}, {Kind::quit, "Quit Talvane"}}));
    EXPECT_EQ(StatusRules::menu(true, "Use Built-in Mic"), (std::vector<Row>{{Kind::open, "Open Talvane"},
                                                                             {Kind::check, "Check my mic"},
                                                                             {Kind::undo, "Use Built-in Mic"},
                                                                             {Kind::separator, ""},
                                                                             {Kind::quit, "Quit Talvane"}}));
}

TEST(StatusRules, ANewFairTitleFlashesOncePoorBlinksAndReducedMotionStopsBoth) {
    struct Step {
        VerdictLevel level;
        std::optional<std::string> title;
        bool reduceMotion;
        bool flash;
        bool blinking;
    };
    // One Animation is kept across all steps, because whether a fair title flashes depends on the
    // title seen before it.
    StatusRules::Animation animation;
    const std::vector<Step> steps{
        {VerdictLevel::fair, "Too quiet", false, true, false},
        {VerdictLevel::fair, "Too quiet", false, false, false}, // the same title again
        {VerdictLevel::good, std::nullopt, false, false, false},
        {VerdictLevel::fair, "Too quiet", false, true, false}, // good in between cleared it
        {VerdictLevel::poor, "Muted", false, false, true},     // poor never flashes
        {VerdictLevel::poor, "Muted", false, false, true},
        {VerdictLevel::poor, "Muted", true, false, false}, // reduced motion removes the blink
        {VerdictLevel::fair, "Echo", true, false, false},
        {VerdictLevel::fair, std::nullopt, false, false, false}, // no title, no flash
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& s = steps[i];
        // render returns whether to flash and updates blinking as it goes, so both are checked
        // after every step, with the step's index in the message.
        EXPECT_EQ(animation.render(s.level, s.title, s.reduceMotion), s.flash) << "step " << i;
        EXPECT_EQ(animation.blinking, s.blinking) << "step " << i;
    }
}

TEST(StatusRules, FlashAndBlinkOpacitiesMoveInHalfSecondSteps) {
    using A = StatusRules::Animation;
    struct Case {
        double elapsed, flash, blink;
    };
    // Both switch every half second: 0.5 s starts the first dip and 1.0 s restores full opacity.
    // The flash dips twice to 0.2 and holds at 1 from 2.0 s on. The blink keeps alternating, so
    // 10.75 s falls in half-second slot 21, an odd one, and gives 0.25. Negative time gives full
    // opacity.
    for (const auto& c : {Case{-1, 1, 1}, Case{0, 1, 1}, Case{0.49, 1, 1}, Case{0.5, 0.2, 0.25}, Case{0.99, 0.2, 0.25},
                          Case{1.0, 1, 1}, Case{1.5, 0.2, 0.25}, Case{2.0, 1, 1}, Case{2.5, 1, 0.25},
                          Case{10.75, 1, 0.25}}) { // the blink goes on without end
        EXPECT_DOUBLE_EQ(A::flashOpacity(c.elapsed), c.flash) << c.elapsed;
        EXPECT_DOUBLE_EQ(A::blinkOpacity(c.elapsed), c.blink) << c.elapsed;
    }
}

class StatusItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtApp();
        ViewEnvironment::setDesktop(Appearance::light, false);
    }
    // The manual clock starts at 100 seconds, and the MainQueue schedules against it, so delayed
    // work runs only when a test advances the clock and drains the queue.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(100);
    std::shared_ptr<MainQueue> main = std::make_shared<MainQueue>(clock);
};

TEST_F(StatusItemTest, AGoodLevelRightAfterAFairOneKeepsTheFairIconUntilTheHoldEnds) {
    StatusItem item(main);
    EXPECT_EQ(item.tooltip(), "Talvane \u2014 ");
    EXPECT_FALSE(item.look().tint);

    // On the manual clock, fair arrives at 100 and flashes. Good arrives at 101 and is held behind
    // the fair look, with the held title still leading the tooltip. At 102.9 the release has not
    // run; at 103.1 it has, and the icon and tooltip show good alone.
    item.show(VerdictLevel::fair, "Too quiet", "Speak up", false);
    EXPECT_TRUE(item.flashing());
    clock->advance(1);
    item.show(VerdictLevel::good, std::nullopt, "Sounds good", false);
    EXPECT_EQ(item.look(), StatusIcon::look(VerdictLevel::fair, false, false));
    EXPECT_EQ(item.tooltip(), "Talvane \u2014 Too quiet. Sounds good");

    clock->advance(1.9);
    main->drain();
    EXPECT_EQ(item.look(), StatusIcon::look(VerdictLevel::fair, false, false));
    clock->advance(0.2);
    main->drain();
    EXPECT_EQ(item.look(), StatusIcon::look(VerdictLevel::good, false, false));
    EXPECT_EQ(item.tooltip(), "Talvane \u2014 Sounds good");
}

TEST_F(StatusItemTest, ALaterShowCancelsThePendingRelease) {
    StatusItem item(main);
    item.show(VerdictLevel::poor, "Muted", std::nullopt, false);
    EXPECT_TRUE(item.animation().blinking);
    clock->advance(1);
    item.show(VerdictLevel::good, std::nullopt, std::nullopt, false); // release due at 103
    // While held, even poor shows the fair look and stops blinking, and the tooltip keeps only the
    // held title because good brought no detail.
    EXPECT_EQ(item.look(), StatusIcon::look(VerdictLevel::fair, false, false));
    EXPECT_EQ(item.tooltip(), "Talvane \u2014 Muted");
    EXPECT_FALSE(item.animation().blinking);
    clock->advance(1);
    // Listening stops while held: idle ends the hold, and the release of the
    // good state must not bring it back.
    item.show(VerdictLevel::idle, std::nullopt, "Not listening", true);
    // Five more seconds carry the clock to 107, past the release at 103, so draining shows that
    // the cancelled release does not replace idle.
    clock->advance(5);
    main->drain();
    EXPECT_EQ(item.look(), StatusIcon::look(VerdictLevel::idle, true, false));
    EXPECT_EQ(item.tooltip(), "Talvane \u2014 Recording. Not listening");
}

// Runs Qt's event loop for `milliseconds` of real time: the item's animation
// runs on Qt's timers.
void runFor(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST_F(StatusItemTest, APoorLevelBlinksWithAtMostTwoIconsASecond) {
    StatusItem item(main);
    item.attach();
    // The count is taken after attach(), so any icon that attaching sends is not counted against
    // the blink.
    const std::size_t before = item.iconUpdates();
    item.show(VerdictLevel::poor, "Muted", std::nullopt, false);
    std::vector<double> sent;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 2600) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        // Each 10 ms poll that sees the update count grow records the opacity of the icon sent
        // last.
        if (item.iconUpdates() - before > sent.size()) sent.push_back(item.sentIcon().opacity);
    }
    // The state at once, then a change every half second: 1, 0.25, 1, 0.25, 1, 0.25.
    EXPECT_LE(item.iconUpdates() - before, 6u) << "over 2.6 s";
    ASSERT_GE(sent.size(), 5u) << "the blink shows";
    for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_DOUBLE_EQ(sent[i], i % 2 == 0 ? 1 : 0.25) << "icon " << i;

    // State changes closer together than that wait, and only the last goes.
    const std::size_t blinking = item.iconUpdates();
    // Three states arrive within one turn of the event loop. Only the final look, idle and
    // recording, may reach the tray, and leaving poor must stop the blink.
    item.show(VerdictLevel::idle, std::nullopt, std::nullopt, true);
    item.show(VerdictLevel::idle, std::nullopt, std::nullopt, false);
    item.show(VerdictLevel::idle, std::nullopt, std::nullopt, true);
    runFor(700);
    EXPECT_LE(item.iconUpdates() - blinking, 1u);
    EXPECT_EQ(item.sentIcon(), StatusIcon::look(VerdictLevel::idle, true, false));
    EXPECT_FALSE(item.animation().blinking);
}

TEST_F(StatusItemTest, EveryClickButTheRightOneOpensThePanelOnce) {
    StatusItem item(main);
    int clicks = 0;
    item.onClick = [&] { ++clicks; };
    using R = QSystemTrayIcon::ActivationReason;
    struct Case {
        std::vector<R> reasons;
        int clicks;
    };
    for (const auto& c : {Case{{R::Trigger}, 1}, Case{{R::MiddleClick}, 1}, Case{{R::Context}, 0},
                          Case{{R::Trigger, R::DoubleClick}, 1}, // an XEmbed tray's double click
                          Case{{R::Trigger, R::Trigger}, 1}}) {  // a host that activates per click
        // Waiting longer than the double-click interval before each case keeps the previous case's
        // clicks from pairing with this one.
        runFor(QApplication::doubleClickInterval() + 50);
        clicks = 0;
        // activate() is called directly with the tray's reasons, so no real tray host is needed.
        for (const R reason : c.reasons) item.activate(reason);
        EXPECT_EQ(clicks, c.clicks) << c.reasons.size() << " reasons, first " << c.reasons.front();
    }
    // Two clicks further apart than a double click are two.
    runFor(QApplication::doubleClickInterval() + 50);
    clicks = 0;
    item.activate(R::Trigger);
    runFor(QApplication::doubleClickInterval() + 50);
    item.activate(R::MiddleClick);
    EXPECT_EQ(clicks, 2);
}

TEST_F(StatusItemTest, TheMenuFollowsTheUndoTitleAndTheCheckOfferAndItsEntriesCallBack) {
    StatusItem item(main);
    std::vector<std::string> calls;
    item.onOpen = [&] { calls.emplace_back("open"); };
    item.onCheck = [&] { calls.emplace_back("check"); };
    item.onUndo = [&] { calls.emplace_back("undo"); };
    item.onQuit = [&] { calls.emplace_back("quit"); };
    // With an undo title set and the check turned off, the menu drops the check row and puts undo
    // right after open.
    item.setUndoTitle("Undo: Raised the volume");
    item.setCheckOffered(false);
    QStringList titles;
    for (QAction* action : item.menu()->actions()) titles << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(titles, (QStringList{"Open Talvane", "Undo: Raised the volume", "-", "Quit Talvane"}));
    // Triggering every action in menu order, the separator included, must call the open, undo and
    // quit handlers once each, in that order.
    for (QAction* action : item.menu()->actions()) action->trigger();
    EXPECT_EQ(calls, (std::vector<std::string>{"open", "undo", "quit"}));
}

} // namespace
} // namespace talvane
