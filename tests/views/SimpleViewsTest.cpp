/*
 * Checks the small section views against plain data: words for checks that are off, the paired
 * checks grid, the fix status line and fix button, and part rows with their segment bars. Pure
 * helpers such as line, pairs, shape, make and segmentColor are compared with expected values case
 * by case. The widget tests build views in the shared Qt application and drive them through button
 * clicks or rendered snapshots. They also use a MainQueue that must be drained before live row
 * changes reach a view. Two local builders fill in rows and lines, so each case names only what it
 * varies.
 */
#include "Talvane/views/CheckWords.hpp"
#include "Talvane/views/ChecksGrid.hpp"
#include "Talvane/views/FixControl.hpp"
#include "Talvane/views/PartsView.hpp"
#include "Talvane/views/SnapshotRender.hpp"
#include "Talvane/views/Theme.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "tests/support/QtApp.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <gtest/gtest.h>

using namespace talvane;
using Status = CheckRow::Status;

namespace {

// Builds a check row whose value text is always "value"; only the name, status, plain word and
// raised flag differ between cases.
CheckRow row(std::string name, Status status, std::string plain, bool raised = false) {
    return CheckRow{std::move(name), "value", status, std::move(plain), raised};
}

// Builds a part line with the word "Word" and, unless given, the sentence "A sentence.", no fix
// and no limit, so each case sets only the level, the knob and what decides the caption and the
// button.
PartLine line(Part part, VerdictLevel level, std::optional<float> knob, std::optional<Fix> fix = std::nullopt,
              std::optional<std::string> limit = std::nullopt, std::optional<std::string> sentence = "A sentence.") {
    PartLine l;
    l.rating.part = part;
    l.rating.level = level;
    l.rating.knob = knob;
    l.rating.word = "Word";
    l.rating.sentence = std::move(sentence);
    l.fix = std::move(fix);
    l.limit = std::move(limit);
    return l;
}

} // namespace

TEST(CheckWords, NamesWhatIsOffButNotRaised) {
    struct Case {
        std::vector<CheckRow> rows;
        std::optional<std::string> line;
    };
    // Empty rows, and rows that are only good, unknown or raised, give no line; fair and poor rows
    // that are not raised are joined by their plain words in row order, as "echo, hum" shows.
    const Case cases[] = {
        {{}, std::nullopt},
        {{row("Level", Status::good, "level"), row("Hum", Status::unknown, "hum")}, std::nullopt},
        {{row("Clipping", Status::poor, "clipping", true)}, std::nullopt},
        {{row("Echo", Status::fair, "echo"), row("Level", Status::good, "level"), row("Hum", Status::poor, "hum")},
         "Noticed, not a problem yet: echo, hum"},
        {{row("Clipping", Status::poor, "clipping", true), row("Noise", Status::fair, "noise")},
         "Noticed, not a problem yet: noise"},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckWords::line(c.rows), c.line);
}

TEST(CheckWords, LiveLineFollowsTheRowsAndHidesWhenEmpty) {
    test::qtApp();
    auto main = std::make_shared<MainQueue>();
    LiveMeters live(Meters(), Timeline(), {row("Echo", Status::fair, "echo")});
    ChecksInWords words(live, main);
    words.show();
    EXPECT_TRUE(words.isVisible());
    live.rows.set({row("Echo", Status::fair, "echo", true)});
    // Row changes reach the view through the main queue, so the queue is drained before each
    // visibility check.
    main->drain();
    EXPECT_FALSE(words.isVisible());
    // The section wanting the line does not bring back an empty one; it comes
    // back by itself once there is something to say, and goes when not wanted.
    words.setWanted(true);
    // Wanting the line while every row is raised leaves it hidden until a later row change gives
    // it words.
    EXPECT_FALSE(words.isVisible());
    live.rows.set({row("Echo", Status::fair, "echo")});
    main->drain();
    EXPECT_TRUE(words.isVisible());
    words.setWanted(false);
    EXPECT_FALSE(words.isVisible());
    words.setWanted(true);
    live.rows.set({row("Echo", Status::fair, "echo", true)});
    main->drain();
    // The grid counts raised rows too: with only a raised row it still has height, and only an
    // empty row list brings it to zero.
    ChecksGrid grid(live, main);
    EXPECT_GT(grid.heightForWidth(300), 0);
    live.rows.set({});
    main->drain();
    EXPECT_EQ(grid.heightForWidth(300), 0);
}

TEST(ChecksRows, PairsInTableOrderWithALoneLastRow) {
    std::vector<CheckRow> rows;
    for (int i = 0; i < 11; ++i) rows.push_back(row("Row " + std::to_string(i), Status::good, "row"));
    // Eleven rows make five full pairs and a sixth holding only "Row 10"; no rows make no pairs.
    const auto pairs = ChecksRows::pairs(rows);
    ASSERT_EQ(pairs.size(), 6u);
    EXPECT_EQ(pairs[0][0].name, "Row 0");
    EXPECT_EQ(pairs[0][1].name, "Row 1");
    EXPECT_EQ(pairs[5].size(), 1u);
    EXPECT_EQ(pairs[5][0].name, "Row 10");
    EXPECT_TRUE(ChecksRows::pairs({}).empty());
}

TEST(ChecksRows, DotsTakeTheStatusColourInBothAppearances) {
    test::qtApp();
    ChecksRows grid;
    grid.set({row("Echo", Status::fair, "echo"), row("Hum", Status::poor, "hum", true)});
    grid.setFixedWidth(300);
    for (const Appearance a : {Appearance::light, Appearance::dark}) {
        const auto image = Snapshots::render(grid, a, 1);
        ASSERT_TRUE(image.has_value());
        // The sample row is halfway down the grid, offset by the snapshot margin, so it crosses
        // the dots of the single pair.
        const int y = Snapshots::margin + grid.heightForWidth(300) / 2;
        // Dots are 8 wide at the start of each column (columns 143 wide, 14 apart).
        EXPECT_EQ(QColor(image->pixel(Snapshots::margin + 4, y)), Theme::statusColor(Status::fair, a));
        // The second column starts 143 + 14 = 157 in, and 4 more reaches the middle of its 8-wide
        // dot.
        EXPECT_EQ(QColor(image->pixel(Snapshots::margin + 157 + 4, y)), Theme::statusColor(Status::poor, a));
    }
}

TEST(FixStatusLine, ShapeByStatus) {
    using Shape = FixStatusLine::Shape;
    struct Case {
        FixStatus status;
        Shape shape;
    };
    // The same switch message with its first flag false drops every button and the offered input,
    // as does a plain message with no alternative.
    const Case cases[] = {
        {{"Applying…", false, true, std::nullopt}, {false, true, false, std::nullopt}},
        {{"Raised the input.", true, false, std::nullopt}, {false, false, false, "Undo"}},
        {{"Switched to USB Mic.", true, false, "Use Desk Mic"}, {true, false, true, "Use Desk Mic"}},
        {{"Switched to USB Mic.", false, false, "Use Desk Mic"}, {false, false, false, std::nullopt}},
        {{"Undone.", false, false, std::nullopt}, {false, false, false, std::nullopt}},
    };
    for (const Case& c : cases) EXPECT_EQ(FixStatusLine::shape(c.status), c.shape) << c.status.message;
}

TEST(FixStatusLine, ButtonsReachTheActions) {
    test::qtApp();
    int undos = 0, keeps = 0;
    PanelActions actions;
    actions.undoFix = [&] { ++undos; };
    actions.keepInput = [&] { ++keeps; };
    FixStatusLine status(actions);
    status.set({"Switched to USB Mic.", true, false, "Use Desk Mic"});
    // A status with both a done flag and an alternative input shows exactly two buttons, Keep
    // first.
    const auto buttons = status.findChildren<QAbstractButton*>();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->text(), "Keep");
    EXPECT_EQ(buttons[1]->text(), "Use Desk Mic");
    buttons[0]->click();
    buttons[1]->click();
    // The two clicks together give one keep and one undo.
    EXPECT_EQ(keeps, 1);
    EXPECT_EQ(undos, 1);

    std::optional<Fix> applied;
    // The long input name makes the fixed-width button's hint wider than 200, and a click hands
    // back the very fix it was built with.
    FixControl control(Fix::useInput("usb", "a USB microphone with a very long name"),
                       [&](const Fix& f) { applied = f; });
    EXPECT_EQ(control.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_GT(control.sizeHint().width(), 200);
    control.click();
    EXPECT_EQ(applied, Fix::useInput("usb", "a USB microphone with a very long name"));
}

TEST(PartsView, RowContentByLine) {
    const Fix raise = Fix::volume(true);
    // A rating with a fix: the level colour and an Improve button.
    PartRowContent c = PartRowContent::make(line(Part::voice, VerdictLevel::fair, 0.6f, raise), false);
    EXPECT_EQ(c.title, "Your voice");
    EXPECT_EQ(c.wordLevel, VerdictLevel::fair);
    EXPECT_EQ(c.improve, raise);
    EXPECT_EQ(c.improveHelp, "Raise input");
    EXPECT_EQ(c.improveAccessible, "Improve your voice: Raise input");
    EXPECT_EQ(c.caption, "A sentence.");
    EXPECT_EQ(c.filled, 4);
    EXPECT_EQ(c.quality, 4);
    EXPECT_EQ(c.opacity, 1);

    // A limit wins over the fix and the sentence.
    c = PartRowContent::make(line(Part::voice, VerdictLevel::poor, 0.1f, raise, "Already at its highest."), false);
    EXPECT_FALSE(c.improve.has_value());
    EXPECT_EQ(c.caption, "Already at its highest.");

    // Faded: no button, neutral word and gauge, dimmed.
    c = PartRowContent::make(line(Part::voice, VerdictLevel::poor, 0.1f, raise), true);
    EXPECT_FALSE(c.improve.has_value());
    EXPECT_FALSE(c.wordLevel.has_value());
    EXPECT_FALSE(c.quality.has_value());
    EXPECT_EQ(c.filled, 1);
    EXPECT_EQ(c.opacity, 0.6);

    // Nothing measured: no segments, a secondary word, no caption without a sentence.
    c = PartRowContent::make(line(Part::connection, VerdictLevel::good, std::nullopt, {}, {}, std::nullopt), false);
    EXPECT_FALSE(c.wordLevel.has_value());
    EXPECT_FALSE(c.filled.has_value());
    EXPECT_FALSE(c.caption.has_value());

    // The background gauge fills from the other end: a clean room lights one segment of quality 5.
    c = PartRowContent::make(line(Part::background, VerdictLevel::good, 0.9f), false);
    EXPECT_EQ(c.filled, 1);
    EXPECT_EQ(c.quality, 5);
}

TEST(SegmentBar, ColoursByFillAndQuality) {
    const Appearance a = Appearance::light;
    // A missing fill or a fill of zero leaves segment 0 off.
    EXPECT_EQ(SegmentBar::segmentColor(0, std::nullopt, 3, a), Theme::gaugeOff(a));
    EXPECT_EQ(SegmentBar::segmentColor(0, 0, 3, a), Theme::gaugeOff(a));
    EXPECT_EQ(SegmentBar::segmentColor(2, 3, std::nullopt, a), Theme::gaugeDim(a));
    // A lit segment takes the gauge colour at quality minus one, with quality held between 1 and
    // 5: 1 gives entry 0, 9 gives entry 4 and -2 gives entry 0; with no quality a lit segment is
    // dim.
    EXPECT_EQ(SegmentBar::segmentColor(4, 5, 1, a), Theme::gaugeColors()[0]);
    EXPECT_EQ(SegmentBar::segmentColor(0, 5, 9, a), Theme::gaugeColors()[4]);
    EXPECT_EQ(SegmentBar::segmentColor(0, 5, -2, a), Theme::gaugeColors()[0]);
    // Index 3 with a fill of 3 is past the lit segments, so it is off.
    EXPECT_EQ(SegmentBar::segmentColor(3, 3, 4, a), Theme::gaugeOff(a));
}

TEST(SegmentBar, DrawsEachSegmentInItsColourInBothAppearances) {
    test::qtApp();
    struct Case {
        std::optional<int> filled, quality;
    };
    const Case cases[] = {{3, 2}, {5, 5}, {2, std::nullopt}, {0, 1}};
    SegmentBar bar;
    // 112 wide leaves room for five 20-wide segments with 3 between them, a step of 23.
    bar.setFixedWidth(5 * 20 + 4 * 3);
    for (const Appearance a : {Appearance::light, Appearance::dark}) {
        for (const Case& c : cases) {
            bar.set(c.filled, c.quality);
            const auto image = Snapshots::render(bar, a, 2);
            ASSERT_TRUE(image.has_value());
            for (int i = 0; i < SegmentBar::count; ++i) {
                // Segment centres, in pixels at scale 2.
                const int x = (Snapshots::margin + i * 23 + 10) * 2;
                // The sample row is 7 pixels below the bar's top, which lies at the margin doubled
                // for scale 2.
                const int y = (Snapshots::margin * 2 + 7);
                EXPECT_EQ(QColor(image->pixel(x, y)), SegmentBar::segmentColor(i, c.filled, c.quality, a))
                    << "segment " << i << " filled " << c.filled.value_or(-1);
            }
        }
    }
}

TEST(PartsView, ImproveButtonsAppearOnlyWhereAFixCanHelp) {
    test::qtApp();
    std::optional<Fix> applied;
    PartsView view([&](const Fix& f) { applied = f; });
    const std::vector<PartLine> lines = {
        line(Part::voice, VerdictLevel::fair, 0.6f, Fix::volume(true)),
        line(Part::background, VerdictLevel::good, 0.9f),
        line(Part::connection, VerdictLevel::poor, 0.1f, Fix::unmute(), "No control left."),
    };
    view.set(lines, false);
    auto buttons = view.findChildren<QAbstractButton*>();
    // Only the voice line gets a button: background has no fix, and the connection's limit
    // outweighs its fix.
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->accessibleName(), "Improve your voice: Raise input");
    buttons[0]->click();
    EXPECT_EQ(applied, Fix::volume(true));
    view.set(lines, true);
    // The faded set may leave old buttons waiting for deferred deletion, so those events are
    // flushed before the children are counted.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view.findChildren<QAbstractButton*>().empty());
}
