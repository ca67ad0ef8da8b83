#include "Talvane/shell/Placement.hpp"

#include <gtest/gtest.h>

using namespace talvane;
using namespace talvane::Placement;

namespace {

// A 1920 × 1080 screen with a 32-pixel bar along the top.
const Screen topBar{{0, 0, 1920, 1080}, {0, 32, 1920, 1048}};
const Screen bottomBar{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
const Screen leftBar{{0, 0, 1920, 1080}, {48, 0, 1872, 1080}};
const Screen bare{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}};
// A second screen to the right, without a bar.
const Screen second{{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}};

} // namespace

TEST(Placement, AnchorIsTheFirstThatIsKnown) {
    const QRect icon(1800, 4, 24, 24);
    const QRect last(700, 0, 1, 1);
    struct Case {
        const char* name;
        Inputs inputs;
        std::optional<QRect> expected;
    };
    const std::vector<Case> cases = {
        {"icon geometry first", {{topBar}, icon, QPoint(5, 5), last}, icon},
        {"an empty icon geometry is unknown",
         {{topBar}, QRect(0, 0, 0, 0), QPoint(1500, 10), last},
         QRect(1500, 10, 1, 1)},
        {"pointer at the bottom edge", {{topBar}, {}, QPoint(300, 1070), last}, QRect(300, 1070, 1, 1)},
        {"pointer on the second screen's right edge",
         {{topBar, second}, {}, QPoint(3190, 500), {}},
         QRect(3190, 500, 1, 1)},
        {"pointer away from every edge falls to the last anchor", {{topBar}, {}, QPoint(960, 540), last}, last},
        {"top bar's right end", {{topBar, second}, {}, {}, {}}, QRect(1919, 0, 1, 32)},
        {"bottom bar's right end", {{bottomBar}, {}, QPoint(960, 540), {}}, QRect(1919, 1040, 1, 40)},
        {"left bar's lower end", {{leftBar}, {}, {}, {}}, QRect(0, 1079, 48, 1)},
        {"no bar: the top right corner", {{bare}, {}, {}, {}}, QRect(1919, 0, 1, 1)},
        {"no screen at all", {{}, {}, {}, {}}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(anchor(c.inputs), c.expected) << c.name;
}

TEST(Placement, ScreenOfTheAnchorOrTheNearest) {
    EXPECT_EQ(screenOf({topBar, second}, QRect(2000, 10, 4, 4)), second);
    EXPECT_EQ(screenOf({topBar, second}, QRect(100, 10, 4, 4)), topBar);
    EXPECT_EQ(screenOf({topBar, second}, QRect(5000, 10, 4, 4)), second);
    EXPECT_EQ(screenOf({topBar, second}, QRect(-300, 500, 4, 4)), topBar);
    EXPECT_EQ(screenOf({}, QRect(0, 0, 4, 4)), std::nullopt);
}

TEST(Placement, PanelSitsByTheAnchorInsideTheUsableArea) {
    const QSize size(560, 420);
    struct Case {
        const char* name;
        QSize content;
        QRect anchor;
        Screen screen;
        Frame expected;
    };
    const std::vector<Case> cases = {
        {"icon at the right end: 8 inside on the right, 6 under the bar",
         size,
         {1800, 4, 24, 24},
         topBar,
         {{1352, 38, 560, 420}, HeldEdge::top, 1034}},
        {"icon at the left end: 8 inside on the left",
         size,
         {10, 4, 24, 24},
         topBar,
         {{8, 38, 560, 420}, HeldEdge::top, 1034}},
        {"centred on the icon", size, {900, 4, 24, 24}, topBar, {{631, 38, 560, 420}, HeldEdge::top, 1034}},
        {"an icon lower than the bar: 6 under the icon",
         size,
         {900, 40, 24, 24},
         topBar,
         {{631, 70, 560, 420}, HeldEdge::top, 1002}},
        {"bottom half: above the anchor, growing upwards",
         size,
         {1800, 1048, 24, 24},
         bottomBar,
         {{1352, 614, 560, 420}, HeldEdge::bottom, 1026}},
        {"tall content is capped and scrolls",
         {560, 2000},
         {1800, 4, 24, 24},
         topBar,
         {{1352, 38, 560, 1034}, HeldEdge::top, 1034}},
        {"narrow screen: the right margin wins",
         size,
         {100, 4, 24, 24},
         {{0, 0, 500, 800}, {0, 32, 500, 768}},
         {{-68, 38, 560, 420}, HeldEdge::top, 754}},
        {"left bar's lower end: beside the bar, above the end",
         size,
         {0, 1079, 48, 1},
         leftBar,
         {{56, 653, 560, 420}, HeldEdge::bottom, 1065}},
    };
    for (const Case& c : cases) EXPECT_EQ(panel(c.content, c.anchor, c.screen), c.expected) << c.name;
}

TEST(Placement, ResizingKeepsTheHeldEdge) {
    const QRect frame(1352, 38, 560, 420);
    EXPECT_EQ(resized(frame, 520, HeldEdge::top, 38, 1034), QRect(1352, 38, 560, 520));
    EXPECT_EQ(resized(frame, 320, HeldEdge::top, 38, 1034), QRect(1352, 38, 560, 320));
    // A drag moved the held edge: the new one stays.
    EXPECT_EQ(resized(frame, 520, HeldEdge::top, 200, 1034), QRect(1352, 200, 560, 520));
    EXPECT_EQ(resized({1352, 614, 560, 420}, 520, HeldEdge::bottom, 1034, 1026), QRect(1352, 514, 560, 520));
    EXPECT_EQ(resized(frame, 5000, HeldEdge::top, 38, 1034), QRect(1352, 38, 560, 1034));
    EXPECT_EQ(resized(frame, 0, HeldEdge::top, 38, 1034), QRect(1352, 38, 560, 1));
}

TEST(Placement, BubbleUnderTheAnchorOrAtTheTopOfItsScreen) {
    const QSize size(300, 120);
    struct Case {
        const char* name;
        QRect anchor;
        Screen screen;
        QRect expected;
    };
    const std::vector<Case> cases = {
        {"anchor on the screen: centred under it, right margin", {1800, 4, 24, 24}, topBar, {1612, 38, 300, 120}},
        {"centred under the anchor", {900, 4, 24, 24}, topBar, {761, 38, 300, 120}},
        {"another screen: centred at its top", {1800, 4, 24, 24}, second, {2409, 6, 300, 120}},
        {"anchor in the bottom half: at the bottom", {1800, 1048, 24, 24}, bottomBar, {1612, 914, 300, 120}},
        {"wider than the usable area: 8 from the right",
         {100, 4, 24, 24},
         {{0, 0, 250, 600}, {0, 0, 250, 600}},
         {-58, 6, 300, 120}},
    };
    for (const Case& c : cases) EXPECT_EQ(bubble(size, c.anchor, c.screen), c.expected) << c.name;
}
