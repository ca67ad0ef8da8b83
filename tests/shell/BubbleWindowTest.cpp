#include "Talvane/shell/BubbleWindow.hpp"

#include "Talvane/views/BubbleViews.hpp"
#include "tests/support/QtApp.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace talvane;

namespace {

QAbstractButton* buttonNamed(const QWidget& root, const QString& name) {
    for (auto* b : root.findChildren<QAbstractButton*>())
        if (b->text() == name || b->accessibleName() == name) return b;
    return nullptr;
}

bool waitUntil(const std::function<bool()>& done, int milliseconds = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        // Windows let go outside an event loop are deleted by the loop; here, by hand.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

Finding noisy() {
    return Finding(Issue::noisy, VerdictLevel::fair, "Noisy background", "hint",
                   std::string("Move somewhere quieter."));
}

struct BubbleFixture : ::testing::Test {
    BubbleFixture() {
        test::qtApp();
        AlertBubble::Environment environment;
        environment.screens = [] {
            return std::vector<Placement::Screen>{{{0, 0, 1920, 1080}, {0, 32, 1920, 1048}},
                                                  {{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}}};
        };
        environment.callerWindow = [this](const std::string& name) {
            return name == "Meet" ? callerRect : std::nullopt;
        };
        // The clock stands still unless a test moves it: the hold's end must
        // not depend on the clock catching up with the timer.
        environment.now = [this] { return clock; };
        environment.onAllDesktops = [](QWidget&) {};
        environment.holdSeconds = 0.2;
        environment.callEndSeconds = 0.2;
        bubble = std::make_unique<AlertBubble>(environment);
        bubble->onClick = [this] { calls.push_back("click"); };
        bubble->onClose = [this] { calls.push_back("close"); };
        bubble->onNotRight = [this] { calls.push_back("not right"); };
    }

    // A live bubble as show() makes one, for given values.
    void showLive(std::optional<FixStatus> status = std::nullopt,
                  const std::optional<std::string>& caller = std::nullopt) {
        PanelActions actions;
        actions.applyFix = [this](const Fix&) { calls.push_back("apply"); };
        const AlertBubble::Callbacks c = bubble->callbacks();
        bubble->showLive(new BubbleView({noisy(), Fix::volume(true), std::move(status), bubble->bubbleActions(actions),
                                         c.open, c.close, c.notRight}),
                         caller, anchor);
    }

    std::unique_ptr<AlertBubble> bubble;
    std::vector<std::string> calls;
    double clock = 50;
    std::optional<QRect> callerRect;
    const Placement::Anchor anchor{{1800, 4, 24, 24}, true};
};

} // namespace

TEST_F(BubbleFixture, PlacedUnderTheAnchorOrOnTheCallersScreen) {
    showLive();
    ASSERT_NE(bubble->window(), nullptr);
    EXPECT_TRUE(bubble->window()->isVisible());
    EXPECT_EQ(bubble->window()->geometry().topLeft(), QPoint(1612, 38));
    EXPECT_EQ(bubble->window()->width(), BubbleCard::width);

    // The caller's largest window is on the second screen: the bubble goes there.
    callerRect = QRect(2000, 100, 1200, 800);
    showLive(std::nullopt, "Meet");
    EXPECT_EQ(bubble->window()->geometry().topLeft(), QPoint(2409, 6));

    // A window outside every screen, or an unknown caller: the anchor's screen.
    callerRect = QRect(9000, 100, 400, 300);
    showLive(std::nullopt, "Meet");
    EXPECT_EQ(bubble->window()->geometry().topLeft(), QPoint(1612, 38));
    showLive(std::nullopt, "Other");
    EXPECT_EQ(bubble->window()->geometry().topLeft(), QPoint(1612, 38));

    // Without an anchor nothing shows, and the last bubble is gone.
    PanelActions actions;
    bubble->showLive(new BubbleView({noisy(), std::nullopt, std::nullopt, actions, {}, {}, std::nullopt}), std::nullopt,
                     std::nullopt);
    EXPECT_EQ(bubble->window(), nullptr);
}

// A card whose content changes height, as a live bubble's does when a fix
// starts and ends.
class ChangingCard : public QWidget {
public:
    explicit ChangingCard(int height) : height_(height) {}
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int) const override { return height_; }
    QSize sizeHint() const override { return {BubbleCard::width, height_}; }
    void setHeight(int height) {
        height_ = height;
        updateGeometry();
    }

private:
    int height_;
};

TEST_F(BubbleFixture, TheWindowFitsItsCardWheneverTheContentChanges) {
    auto* card = new ChangingCard(180);
    bubble->showLive(card, std::nullopt, anchor);
    ASSERT_NE(bubble->window(), nullptr);
    EXPECT_EQ(bubble->window()->height(), 180);
    for (const int height : {96, 240, 120}) {
        card->setHeight(height);
        EXPECT_TRUE(waitUntil([&] { return bubble->window()->height() == height; }, 1000))
            << "to " << height << ", the window is " << bubble->window()->height();
        EXPECT_EQ(bubble->window()->geometry().topLeft(), QPoint(1612, 38)) << "the top edge stays";
    }
}

TEST_F(BubbleFixture, AFixHoldsTheBubbleUntilItsDelayedHideEndsIt) {
    showLive();
    QPointer<QWidget> window = bubble->window();
    buttonNamed(*window, QString::fromStdString(Fix::volume(true).label()))->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"apply"}));
    EXPECT_TRUE(bubble->holding());
    // The bubble rule's hide is ignored while held; a forced dismissal is not.
    bubble->dismiss(true, false);
    EXPECT_EQ(bubble->window(), window.data());

    // A second fix moves the hold's end.
    clock += 0.1;
    buttonNamed(*window, QString::fromStdString(Fix::volume(true).label()))->click();
    clock += 0.15;
    EXPECT_TRUE(bubble->holding());
    bubble->dismiss(true, false);
    EXPECT_EQ(bubble->window(), window.data());

    // The clock no longer moves, yet the delayed hide ends the bubble.
    EXPECT_TRUE(waitUntil([&] { return window.isNull(); }));
    EXPECT_EQ(bubble->window(), nullptr);
    EXPECT_FALSE(bubble->holding());
}

TEST_F(BubbleFixture, ANewBubbleReplacesAHeldOneAtOnce) {
    showLive();
    QPointer<QWidget> held = bubble->window();
    buttonNamed(*held, QString::fromStdString(Fix::volume(true).label()))->click();
    showLive();
    EXPECT_FALSE(held->isVisible());
    EXPECT_NE(bubble->window(), held.data());
    EXPECT_FALSE(bubble->holding());
    EXPECT_TRUE(waitUntil([&] { return held.isNull(); }));
}

TEST_F(BubbleFixture, ButtonsFadeTheBubbleOutThenRunTheirCallback) {
    struct Case {
        QString button;
        std::string call;
    };
    for (const Case& c : std::vector<Case>{{"Close", "close"},
                                           {"Not right", "not right"},
                                           {"Noisy background. Move somewhere quieter. Opens the panel.", "click"}}) {
        calls.clear();
        showLive();
        QPointer<QWidget> window = bubble->window();
        // The callback in force when the button is pressed is the one that runs.
        bubble->onClick = [this] { calls.push_back("click"); };
        buttonNamed(*window, c.button)->click();
        EXPECT_EQ(calls, std::vector<std::string>{c.call});
        EXPECT_EQ(bubble->window(), nullptr);
        EXPECT_TRUE(window->isVisible()) << "fading";
        EXPECT_TRUE(waitUntil([&] { return window.isNull(); }));
    }
}

TEST_F(BubbleFixture, CallEndedBubbleGoesByItselfOrByItsButtons) {
    HistoryEntry entry;
    entry.mic.name = "USB Mic";
    entry.seconds = 75;
    bool opened = false;
    // The caller's screen is not looked for: the anchor's screen.
    callerRect = QRect(2000, 100, 1200, 800);
    bubble->showCallEnd(entry, anchor, [&] { opened = true; });
    QPointer<QWidget> window = bubble->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->geometry().topLeft(), QPoint(1612, 38));
    EXPECT_TRUE(waitUntil([&] { return window.isNull(); }));
    EXPECT_FALSE(opened);

    bubble->showCallEnd(entry, anchor, [&] { opened = true; });
    window = bubble->window();
    buttonNamed(*window, "Recordings")->click();
    EXPECT_TRUE(opened);
    EXPECT_EQ(bubble->window(), nullptr);

    bubble->showCallEnd(entry, std::nullopt, [&] { opened = true; });
    EXPECT_EQ(bubble->window(), nullptr);
}
