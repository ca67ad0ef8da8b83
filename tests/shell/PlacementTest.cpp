/*
 * Tests the placement functions. anchor() chooses what the panel or bubble points at, from the
 * icon rect, the pointer, the last anchor or the screens' bars. screenOf() picks the screen that
 * holds an anchor, or the nearest one. panel() and bubble() place a window beside the anchor
 * within the usable area, and resized() changes a panel's height around its held edge. framed()
 * moves a window so that its decoration stays inside an area too. The expected numbers use a
 * 6-pixel gap from an anchor or bar and an 8-pixel margin from the other sides; each screen is its
 * full geometry followed by its usable area.
 */
#include "Talvane/shell/Placement.hpp"

#include <gtest/gtest.h>

using namespace talvane;
using namespace talvane::Placement;

namespace {

// A 1920 × 1080 screen with a 32-pixel bar along the top.
const Screen topBar{{0, 0, 1920, 1080}, {0, 32, 1920, 1048}};
// A 40-pixel bar along the bottom.
const Screen bottomBar{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
// A 48-pixel bar down the left side.
const Screen leftBar{{0, 0, 1920, 1080}, {48, 0, 1872, 1080}};
// No area reserved at all.
const Screen bare{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}};
// A second screen to the right, without a bar.
const Screen second{{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}};

} // namespace

TEST(Placement, AnchorIsTheFirstThatIsKnown) {
    const QRect icon(1800, 4, 24, 24);
    const Anchor last{{700, 0, 1, 1}, false};
    const auto near = [](QRect r) { return Anchor{r, false}; };
    struct Case {
        const char* name;
        Inputs inputs;
        std::optional<Anchor> expected;
    };
    // The order tried: a non-empty icon rect, then a pointer near some screen edge, then the last
    // anchor, then the end of a bar, or the top right corner when there is no bar. With no screen
    // at all there is no anchor.
    const std::vector<Case> cases = {
        {"icon geometry first", {{topBar}, icon, QPoint(5, 5), last}, Anchor{icon, true}},
        {"an empty icon geometry is unknown",
         {{topBar}, QRect(0, 0, 0, 0), QPoint(1500, 10), last},
         near({1500, 10, 1, 1})},
        {"pointer at the bottom edge", {{topBar}, {}, QPoint(300, 1070), last}, near({300, 1070, 1, 1})},
        {"pointer on the second screen's right edge",
         {{topBar, second}, {}, QPoint(3190, 500), {}},
         near({3190, 500, 1, 1})},
        {"pointer away from every edge falls to the last anchor", {{topBar}, {}, QPoint(960, 540), last}, last},
        {"the icon is remembered as the icon", {{topBar}, {}, {}, Anchor{icon, true}}, Anchor{icon, true}},
        {"top bar's right end", {{topBar, second}, {}, {}, {}}, near({1919, 0, 1, 32})},
        {"bottom bar's right end", {{bottomBar}, {}, QPoint(960, 540), {}}, near({1919, 1040, 1, 40})},
        {"left bar's lower end", {{leftBar}, {}, {}, {}}, near({0, 1079, 48, 1})},
        {"no bar: the top right corner", {{bare}, {}, {}, {}}, near({1919, 0, 1, 1})},
        {"no screen at all", {{}, {}, {}, {}}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(anchor(c.inputs), c.expected) << c.name;
}

TEST(Placement, ScreenOfTheAnchorOrTheNearest) {
    EXPECT_EQ(screenOf({topBar, second}, QRect(2000, 10, 4, 4)), second);
    EXPECT_EQ(screenOf({topBar, second}, QRect(100, 10, 4, 4)), topBar);
    // A rect beyond every screen goes to the nearest one: x 5000 is closer to the second screen, x
    // −300 to the first.
    EXPECT_EQ(screenOf({topBar, second}, QRect(5000, 10, 4, 4)), second);
    EXPECT_EQ(screenOf({topBar, second}, QRect(-300, 500, 4, 4)), topBar);
    EXPECT_EQ(screenOf({}, QRect(0, 0, 4, 4)), std::nullopt);
}

TEST(Placement, PanelSitsByTheAnchorInsideTheUsableArea) {
    // Horizontally the panel is centred on the anchor, then kept 8 inside the usable area, with
    // the right margin winning. Centred on 900..923 it starts at 631, which is 911, the midpoint
    // of 900 and 923, less 280. At the right end it starts at 1920 − 8 − 560 = 1352. On a 500-wide
    // screen it starts at 500 − 8 − 560 = −68.
    const QSize size(560, 420);
    struct Case {
        const char* name;
        QSize content;
        Anchor anchor;
        Screen screen;
        Frame expected;
    };
    // The panel sits 6 past the bar or the icon, whichever reaches further in: y 38 under a
    // 32-pixel bar, y 70 under an icon ending at 64. In the bottom half it holds its bottom 6
    // above the anchor or the usable bottom, whichever is higher: 1040 − 6 − 420 = 614. The last
    // Frame field is the height cap, the distance to the far usable edge less 8: 1080 − 8 − 38 =
    // 1034 for a held top, 1034 − 8 = 1026 for a held bottom.
    const std::vector<Case> cases = {
        {"icon at the right end: 8 inside on the right, 6 under the bar",
         size,
         {{1800, 4, 24, 24}, true},
         topBar,
         {{1352, 38, 560, 420}, HeldEdge::top, 1034}},
        {"icon at the left end: 8 inside on the left",
         size,
         {{10, 4, 24, 24}, true},
         topBar,
         {{8, 38, 560, 420}, HeldEdge::top, 1034}},
        {"centred on the icon", size, {{900, 4, 24, 24}, true}, topBar, {{631, 38, 560, 420}, HeldEdge::top, 1034}},
        {"an icon lower than the bar: 6 under the icon",
         size,
         {{900, 40, 24, 24}, true},
         topBar,
         {{631, 70, 560, 420}, HeldEdge::top, 1002}},
        {"bottom half: above the anchor, growing upwards",
         size,
         {{1800, 1048, 24, 24}, true},
         bottomBar,
         {{1352, 614, 560, 420}, HeldEdge::bottom, 1026}},
        {"tall content is capped and scrolls",
         {560, 2000},
         {{1800, 4, 24, 24}, true},
         topBar,
         {{1352, 38, 560, 1034}, HeldEdge::top, 1034}},
        {"narrow screen: the right margin wins",
         size,
         {{100, 4, 24, 24}, true},
         {{0, 0, 500, 800}, {0, 32, 500, 768}},
         {{-68, 38, 560, 420}, HeldEdge::top, 754}},
        {"left bar's lower end: beside the bar, above the end",
         size,
         {{0, 1079, 48, 1}, false},
         leftBar,
         {{56, 653, 560, 420}, HeldEdge::bottom, 1065}},
        // A tray that reserves no room draws its icon over the screen.
        {"no bar, the icon known: 6 under the icon",
         size,
         {{1800, 0, 24, 24}, true},
         bare,
         {{1352, 30, 560, 420}, HeldEdge::top, 1042}},
        {"no bar and the icon's place unknown: clear of every edge a bar may hold",
         size,
         {{1919, 0, 1, 1}, false},
         bare,
         {{1288, 70, 560, 420}, HeldEdge::top, 938}},
        {"no bar, a pointer by the edge: clear of the edge all the same",
         size,
         {{1900, 10, 1, 1}, false},
         bare,
         {{1288, 70, 560, 420}, HeldEdge::top, 938}},
        {"a bar reserves room: its end is trusted",
         size,
         {{1919, 0, 1, 32}, false},
         topBar,
         {{1352, 38, 560, 420}, HeldEdge::top, 1034}},
    };
    // With no bar and no known icon place, the expected numbers fit a 64-pixel band kept clear on
    // every edge. They give y = 64 + 6 = 70, x = 1920 − 64 − 8 − 560 = 1288 and a cap of 1080 − 64
    // − 8 − 70 = 938. A known icon on a bare screen instead puts the panel 6 under the icon, at y
    // 30.
    for (const Case& c : cases) EXPECT_EQ(panel(c.content, c.anchor, c.screen), c.expected) << c.name;
}

TEST(Placement, ResizingKeepsTheHeldEdge) {
    const QRect frame(1352, 38, 560, 420);
    // With the top held at 38, the new height grows or shrinks downwards.
    EXPECT_EQ(resized(frame, 520, HeldEdge::top, 38, 1034), QRect(1352, 38, 560, 520));
    EXPECT_EQ(resized(frame, 320, HeldEdge::top, 38, 1034), QRect(1352, 38, 560, 320));
    // A drag moved the held edge: the new one stays.
    EXPECT_EQ(resized(frame, 520, HeldEdge::top, 200, 1034), QRect(1352, 200, 560, 520));
    // With the bottom held at 1034, a height of 520 gives y = 1034 − 520 = 514.
    EXPECT_EQ(resized({1352, 614, 560, 420}, 520, HeldEdge::bottom, 1034, 1026), QRect(1352, 514, 560, 520));
    // The height is capped at the given maximum, 1034.
    EXPECT_EQ(resized(frame, 5000, HeldEdge::top, 38, 1034), QRect(1352, 38, 560, 1034));
    // A height of 0 becomes 1.
    EXPECT_EQ(resized(frame, 0, HeldEdge::top, 38, 1034), QRect(1352, 38, 560, 1));
}

TEST(Placement, BubbleUnderTheAnchorOrAtTheTopOfItsScreen) {
    const QSize size(300, 120);
    struct Case {
        const char* name;
        Anchor anchor;
        Screen screen;
        QRect expected;
    };
    // The bubble is 300 wide. At the right end 1920 − 8 − 300 = 1612, and centred on 900..923 it
    // starts at 911 − 150 = 761. On a screen that does not hold the anchor, it is centred at that
    // screen's top: midpoint 2559 of 1920..3199, less 150, gives 2409, at y 0 + 6. At the bottom,
    // 1040 − 6 − 120 = 914. A bubble wider than the area sits at 250 − 8 − 300 = −58. With no
    // known place, x is 1920 − 64 − 8 − 300 = 1548.
    const std::vector<Case> cases = {
        {"anchor on the screen: centred under it, right margin",
         {{1800, 4, 24, 24}, true},
         topBar,
         {1612, 38, 300, 120}},
        {"centred under the anchor", {{900, 4, 24, 24}, true}, topBar, {761, 38, 300, 120}},
        {"another screen: centred at its top", {{1800, 4, 24, 24}, true}, second, {2409, 6, 300, 120}},
        {"anchor in the bottom half: at the bottom", {{1800, 1048, 24, 24}, true}, bottomBar, {1612, 914, 300, 120}},
        {"the bar's end: at the top of the usable area", {{1919, 0, 1, 32}, false}, topBar, {1612, 38, 300, 120}},
        {"wider than the usable area: 8 from the right",
         {{100, 4, 24, 24}, true},
         {{0, 0, 250, 600}, {0, 0, 250, 600}},
         {-58, 34, 300, 120}},
        // A tray that reserves no room draws its icon over the screen.
        {"no bar, the icon known: under the icon", {{1800, 0, 24, 24}, true}, bare, {1612, 30, 300, 120}},
        {"no bar, the icon at the bottom: above it", {{1800, 1056, 24, 24}, true}, bare, {1612, 930, 300, 120}},
        {"no bar and the icon's place unknown: clear of every edge a bar may hold",
         {{1919, 0, 1, 1}, false},
         bare,
         {1548, 70, 300, 120}},
    };
    for (const Case& c : cases) EXPECT_EQ(bubble(size, c.anchor, c.screen), c.expected) << c.name;
}

TEST(Placement, AFramedWindowIsMovedSoItsWholeFrameIsInside) {
    // A title bar of 20 pixels, borders of 1 and a bottom edge of 5.
    const QMargins frame(1, 20, 1, 5);
    const QRect screen(0, 0, 1280, 800);
    const QRect underBar(0, 24, 1280, 776);
    struct Case {
        const char* name;
        QRect window;
        QMargins frame;
        QRect area;
        QRect expected;
    };
    // The margins are left 1, top 20, right 1, bottom 5. A title bar at 7 − 20 = −13 comes down to
    // y = 0 + 20 = 20, and under the bar to 24 + 20 = 44. A right border past 1280 gives x = 1280
    // − 1 − 560 = 719. A bottom edge past 800 gives y = 800 − 5 − 227 = 568. A window too tall
    // keeps y 44 with height 800 − 5 − 44 = 751.
    const std::vector<Case> cases = {
        {"the title bar above the screen comes down", {712, 7, 560, 227}, frame, screen, {712, 20, 560, 227}},
        {"the title bar under a bar comes below it", {712, 30, 560, 227}, frame, underBar, {712, 44, 560, 227}},
        {"the right border past the edge comes in", {900, 100, 560, 300}, frame, underBar, {719, 100, 560, 300}},
        {"the bottom edge past the screen comes up", {100, 700, 560, 227}, frame, screen, {100, 568, 560, 227}},
        {"taller than the area: cut, the title bar inside", {100, 50, 560, 900}, frame, underBar, {100, 44, 560, 751}},
        {"inside already: unchanged", {300, 300, 560, 227}, frame, screen, {300, 300, 560, 227}},
        {"no frame known: only the window itself is kept inside", {712, 7, 560, 227}, {}, screen, {712, 7, 560, 227}},
    };
    for (const Case& c : cases) EXPECT_EQ(framed(c.window, c.frame, c.area), c.expected) << c.name;
}
