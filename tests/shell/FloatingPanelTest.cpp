/*
 * Tests PanelController, which places a panel of given content under a tray icon, keeps one edge
 * fixed while the content grows or shrinks, and hides it on an outside click, a loss of
 * application focus or Escape, unless it is pinned where the tests say so. The fixture injects one
 * 1920 × 1080 screen with a 32-pixel top bar. It also injects a click-monitor factory that counts
 * the monitors made and still alive, a settable clock and a counter for the all-desktops hook, and
 * it records every visibility report. Tests call the controller directly and use settle() so that
 * queued moves and resizes take effect before they check the geometry.
 */
#include "Talvane/shell/FloatingPanel.hpp"

#include "tests/support/QtApp.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace talvane;

namespace {

// A monitor that tells the fixture it exists, so the test can click outside.
struct FakeMonitor : ClickMonitor {
    // Counts itself into the fixture's alive counter and puts the outside-click callback in the
    // static slot, so a test can fire the click of whichever monitor is currently live.
    FakeMonitor(int& alive, std::function<void()> onOutside) : alive(alive) {
        ++alive;
        click = std::move(onOutside);
    }
    // Clearing the slot here means a test can only fire the callback of a monitor the controller
    // still holds.
    ~FakeMonitor() override {
        --alive;
        click = nullptr;
    }
    int& alive;
    // Static, so it holds the callback of the most recently made monitor, shared by all instances.
    static inline std::function<void()> click;
};

struct PanelFixture : ::testing::Test {
    PanelFixture() {
        test::qtApp();
        block = new QWidget;
        block->setFixedHeight(300);
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(block);
        PanelController::Environment environment;
        // The full 1920 × 1080 geometry, then the usable area starting under a 32-pixel bar; the
        // expected frames below are worked out from these.
        environment.screens = [] { return std::vector<Placement::Screen>{{{0, 0, 1920, 1080}, {0, 32, 1920, 1048}}}; };
        environment.clickMonitor = [this](std::function<void()> onOutside) {
            ++monitorsMade;
            return std::make_unique<FakeMonitor>(monitorsAlive, std::move(onOutside));
        };
        environment.now = [this] { return clock; };
        environment.onAllDesktops = [this](QWidget&) { ++stickied; };
        controller = std::make_unique<PanelController>(content, environment);
        controller->onVisibilityChange = [this](bool visible) { reports.push_back(visible); };
    }

    void settle() { QApplication::processEvents(); }

    QWidget* block;
    std::unique_ptr<PanelController> controller;
    std::vector<bool> reports;
    int monitorsMade = 0;
    int monitorsAlive = 0;
    int stickied = 0;
    double clock = 100;
    // The icon spans x 1800..1823 and y 4..27, and no pointer position is given.
    const PanelController::At icon{QRect(1800, 4, 24, 24), std::nullopt};
};

} // namespace

TEST_F(PanelFixture, ShowsUnderTheIconAndPlacesAgainWhenShownAgain) {
    controller->show(icon, false);
    EXPECT_TRUE(controller->isVisible());
    // The panel is 560 wide and as tall as the 300-pixel block. x 1352 = 1920 − 8 − 560 keeps it 8
    // from the right edge, and y 38 = 32 + 6 puts it 6 under the bar.
    EXPECT_EQ(controller->panel().geometry(), QRect(1352, 38, 560, 300));
    EXPECT_EQ(controller->heldEdge(), 38);
    EXPECT_EQ(stickied, 1);

    // A drag moves it; showing again puts it back under the icon, with one monitor.
    controller->panel().move(400, 300);
    settle();
    // The held edge follows the drag only after the move event has been processed.
    EXPECT_EQ(controller->heldEdge(), 300);
    controller->show(icon, false);
    EXPECT_EQ(controller->panel().geometry().topLeft(), QPoint(1352, 38));
    // The second show came while the panel was still visible, so it made no second monitor, yet it
    // still reported visible again.
    EXPECT_EQ(monitorsMade, 1);
    EXPECT_EQ(reports, (std::vector<bool>{true, true}));

    // Without icon or pointer the last anchor serves, for the bubble too.
    EXPECT_EQ(controller->anchor({}), (Placement::Anchor{{1800, 4, 24, 24}, true}));
    controller->panel().move(10, 500);
    controller->show({}, false);
    EXPECT_EQ(controller->panel().geometry().topLeft(), QPoint(1352, 38));
}

TEST_F(PanelFixture, GrowingContentKeepsTheHeldEdge) {
    controller->show(icon, false);
    block->setFixedHeight(400);
    settle();
    EXPECT_EQ(controller->panel().geometry(), QRect(1352, 38, 560, 400));

    // After a drag the new top stays while the content shrinks.
    controller->panel().move(600, 200);
    settle();
    block->setFixedHeight(250);
    settle();
    EXPECT_EQ(controller->panel().geometry(), QRect(600, 200, 560, 250));

    // Taller than the screen: capped, the content scrolls.
    block->setFixedHeight(3000);
    settle();
    // The cap is the screen bottom 1080, less the 8 margin, less the held top at 38, which gives
    // 1034.
    EXPECT_EQ(controller->panel().geometry().height(), 1080 - 8 - 38);
}

TEST_F(PanelFixture, ClickOutsideHidesUnlessPinned) {
    controller->show(icon, false);
    ASSERT_EQ(monitorsAlive, 1);
    FakeMonitor::click();
    EXPECT_FALSE(controller->isVisible());
    EXPECT_EQ(monitorsAlive, 0);
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
    // The check uses the injected clock. At 100 the hide is 0 s old, inside 0.5; after the clock
    // moves to 101 it is 1 s old.
    EXPECT_TRUE(controller->hiddenByClickWithin(0.5));
    clock += 1;
    EXPECT_FALSE(controller->hiddenByClickWithin(0.5));

    // Pinned: no monitor; neither a click nor the application losing focus hides it.
    controller->show(icon, false);
    controller->setPinned(true);
    EXPECT_EQ(monitorsAlive, 0);
    controller->clickedOutside();
    // A lost application focus is delivered through the application's state signal.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(controller->isVisible());

    // Unpinning a shown panel watches again, and losing the focus hides it.
    controller->setPinned(false);
    EXPECT_EQ(monitorsAlive, 1);
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(controller->isVisible());
    EXPECT_EQ(reports.back(), false);
}

TEST_F(PanelFixture, PinnedPanelStaysWhereTheUserLeftIt) {
    controller->setPinned(true);
    // The first showing places it even when pinned.
    controller->show(icon, false);
    EXPECT_EQ(controller->panel().geometry().topLeft(), QPoint(1352, 38));
    controller->panel().move(500, 400);
    settle();
    controller->hide();
    controller->show(icon, false);
    EXPECT_EQ(controller->panel().geometry().topLeft(), QPoint(500, 400));
    // No monitor was ever made, because the panel was pinned at both shows.
    EXPECT_EQ(monitorsMade, 0);
}

TEST_F(PanelFixture, EscapeHidesPinnedOrNot) {
    for (const bool pinned : {false, true}) {
        controller->setPinned(pinned);
        // Shown as the key window, so the Escape key event goes to it.
        controller->show(icon, true);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&controller->panel(), &escape);
        EXPECT_FALSE(controller->isVisible()) << pinned;
        EXPECT_EQ(reports.back(), false);
        EXPECT_EQ(monitorsAlive, 0);
    }
}
