/*
 * Tests VerdictHeader at three levels. These are the pure content rule VerdictHeaderContent::make,
 * the static moves() rule that decides when the row animates, and the live widget built in a
 * fixture on a 560 × 200 root. The fixture counts each details-toggle call and records each chosen
 * device, so tests can check the actions the header fires. Most view tests mark the root as a
 * snapshot, call set(), and then read the visibility and text of the header's parts. The motion
 * tests use reduce motion instead and watch the row animation and the verdict line's cross-fade.
 */
#include "Talvane/views/VerdictHeader.hpp"

#include "Talvane/views/ButtonStyles.hpp"
#include "Talvane/views/Dropdown.hpp"
#include "Talvane/views/MicPicker.hpp"
#include "Talvane/views/MicRing.hpp"
#include "Talvane/views/SnapshotRender.hpp"
#include "Talvane/views/TextBlock.hpp"
#include "Talvane/views/Theme.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "tests/support/QtApp.hpp"

#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

using namespace talvane;

namespace {

// The mic's name is its uid plus " Mic", so expected strings such as "usb Mic" follow from the uid
// passed in.
DeviceFacts mic(const std::string& uid) { return {uid, uid + " Mic", Transport::usb, 48000, 1, false, true}; }

Assessment assessment(std::optional<DeviceFacts> device, VerdictLevel level, std::string headline = "Sounds good",
                      std::string status = "Listening to Zoom") {
    Assessment a;
    // Idle gives the waiting tier; any other level gives judged.
    a.tier = level == VerdictLevel::idle ? Assessment::Tier::waiting : Assessment::Tier::judged;
    a.level = level;
    a.headline = std::move(headline);
    a.device = std::move(device);
    a.status = std::move(status);
    return a;
}

// Runs the event loop until `done` holds, for at most two seconds: a loaded
// machine may run a 0.2 s animation late, but never that late.
template <typename Done>
bool waitFor(Done done) {
    // done() is checked before each 20 ms wait, so a condition that already holds costs no
    // waiting; the final call reports whether it ever held.
    for (int i = 0; i < 100 && !done(); ++i) QTest::qWait(20);
    return done();
}

// One picker row for the mic with the given uid; the fixture passes two of these so the picker has
// a list to show.
MicRowContent row(const std::string& uid) { return {mic(uid), std::nullopt, false, false, "USB", std::nullopt}; }

} // namespace

TEST(VerdictHeaderContent, TheColumnFollowsTheMicItsRowsTheLevelAndTheClock) {
    using NameLine = VerdictHeaderContent::NameLine;
    struct Case {
        const char* what;
        Assessment assessment;
        std::optional<std::string> clock;
        bool rows;
        VerdictHeaderContent expected;
    };
    // Expected content is the kind of name line, its text, the status text and a flag that is
    // false only for no mic and for idle. With a mic the clock joins the status after " · ", as
    // "Checking" and "1:05" give "Checking · 1:05"; without a mic the clock and rows are dropped.
    const Case cases[] = {
        {"no mic: the headline alone, whatever the clock and rows",
         assessment(std::nullopt, VerdictLevel::poor, "No microphone found"),
         "0:12",
         true,
         {NameLine::headline, "No microphone found", std::nullopt, false}},
        {"a mic with rows to pick from",
         assessment(mic("usb"), VerdictLevel::good),
         std::nullopt,
         true,
         {NameLine::picker, "usb Mic", "Listening to Zoom", true}},
        {"a mic with no rows shows its name as text",
         assessment(mic("usb"), VerdictLevel::fair),
         std::nullopt,
         false,
         {NameLine::name, "usb Mic", "Listening to Zoom", true}},
        {"an idle mic: name and status, no verdict",
         assessment(mic("usb"), VerdictLevel::idle),
         std::nullopt,
         true,
         {NameLine::picker, "usb Mic", "Listening to Zoom", false}},
        {"a running check ends the status in its clock",
         assessment(mic("usb"), VerdictLevel::speakToTest, "Say something", "Checking"),
         "1:05",
         true,
         {NameLine::picker, "usb Mic", "Checking · 1:05", true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(VerdictHeaderContent::make(c.assessment, c.clock, c.rows), c.expected);
    }
}

TEST(VerdictHeader, TheRowMovesWhenTheHeadlineOrTheMicChanges) {
    const Assessment base = assessment(mic("usb"), VerdictLevel::good);
    // Copies base and applies one lambda, so each case differs from base only in the fields that
    // lambda touches.
    auto with = [&](auto change) {
        Assessment a = base;
        change(a);
        return a;
    };
    struct Case {
        const char* what;
        Assessment after;
        bool moves;
    };
    const Case cases[] = {
        {"nothing changed", base, false},
        {"another headline", with([](Assessment& a) { a.headline = "Too quiet"; }), true},
        {"another mic, same headline", with([](Assessment& a) { a.device = mic("built-in"); }), true},
        {"the mic went away", with([](Assessment& a) { a.device.reset(); }), true},
        {"the same mic renamed", with([](Assessment& a) { a.device->name = "Renamed"; }), false},
        {"status and level alone", with([](Assessment& a) {
             // Status and level change together here; neither is part of what moves the row.
             a.status = "Idle";
             a.level = VerdictLevel::fair;
         }),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(VerdictHeader::moves(base, c.after), c.moves);
        // moves() must give the same answer in both orders, so each case is checked both ways.
        EXPECT_EQ(VerdictHeader::moves(c.after, base), c.moves);
    }
    // A mic appearing under an unchanged headline also moves the row, the reverse of the case
    // where it went away.
    EXPECT_TRUE(VerdictHeader::moves(assessment(std::nullopt, VerdictLevel::idle, "A"),
                                     assessment(mic("usb"), VerdictLevel::idle, "A")));
}

namespace {

// Listed as a base after ::testing::Test, so the Qt application exists before the fixture's
// members, root among them, are built.
struct WithApp {
    WithApp() { test::qtApp(); }
};

struct VerdictHeaderView : ::testing::Test, WithApp {
    VerdictHeaderView() {
        root.resize(560, 200);
        // The root is passed both as the first argument and as the parent. The callbacks count
        // toggles and record device choices for the tests to read.
        header = new VerdictHeader(
            &root, [this] { ++toggles; }, [this](const DeviceChoice& c) { chosen.push_back(c); }, &root);
        header->resize(520, 120);
    }

    VerdictHeader::Values values(std::optional<DeviceFacts> device, VerdictLevel level,
                                 std::optional<ScoreBadgeContent> score = std::nullopt) {
        VerdictHeader::Values v;
        v.assessment = assessment(std::move(device), level);
        v.score = std::move(score);
        // Two rows, so with a mic present the name line is the picker rather than plain text.
        v.micRows = {row("usb"), row("built-in")};
        return v;
    }

    QWidget root;
    VerdictHeader* header;
    int toggles = 0;
    std::vector<DeviceChoice> chosen;
};

} // namespace

TEST_F(VerdictHeaderView, ShowsTheLinesOfItsContentAndTheBadgeOnlyWithAScore) {
    ViewEnvironment::setSnapshot(root, true);
    root.show();

    // No mic and idle: only the name text shows, and it holds the assessment's headline.
    header->set(values(std::nullopt, VerdictLevel::idle));
    EXPECT_FALSE(header->picker().isVisible());
    EXPECT_TRUE(header->nameText().isVisible());
    EXPECT_EQ(header->nameText().text(), "Sounds good");
    EXPECT_FALSE(header->statusText().isVisible());
    EXPECT_FALSE(header->verdictLine().isVisible());
    EXPECT_FALSE(header->badge().isVisible());

    // A score of 82 makes the badge visible; the ring takes the light tint of the fair level.
    const ScoreBadgeContent badge{CallScore{82, {}, std::nullopt}, "Just now", false};
    header->set(values(mic("usb"), VerdictLevel::fair, badge));
    EXPECT_TRUE(header->picker().isVisible());
    EXPECT_EQ(header->picker().values().name, "usb Mic");
    EXPECT_EQ(header->picker().values().rows.size(), 2u);
    EXPECT_FALSE(header->nameText().isVisible());
    EXPECT_EQ(header->statusText().text(), "Listening to Zoom");
    EXPECT_TRUE(header->verdictLine().isVisible());
    EXPECT_EQ(header->verdictLine().headline(), "Sounds good");
    EXPECT_EQ(header->verdictLine().symbol(), Theme::assessmentSymbol(header->values()->assessment));
    EXPECT_EQ(header->verdictLine().level(), VerdictLevel::fair);
    EXPECT_TRUE(header->badge().isVisible());
    EXPECT_EQ(header->badge().content(), badge);
    EXPECT_EQ(header->ring().ringColor(), Theme::tintColor(VerdictLevel::fair, Appearance::light));

    // Clearing the rows turns the picker into plain name text; idle hides the verdict line and the
    // badge but keeps the status.
    VerdictHeader::Values noRows = values(mic("usb"), VerdictLevel::idle);
    noRows.micRows.clear();
    header->set(noRows);
    EXPECT_FALSE(header->picker().isVisible());
    EXPECT_TRUE(header->nameText().isVisible());
    EXPECT_EQ(header->nameText().text(), "usb Mic");
    EXPECT_TRUE(header->statusText().isVisible());
    EXPECT_FALSE(header->verdictLine().isVisible());
    EXPECT_FALSE(header->badge().isVisible());
}

TEST_F(VerdictHeaderView, TheLinesUnderThePickerMakeWayForItsOpenListAndKeepTheirPlace) {
    ViewEnvironment::setSnapshot(root, true);
    root.show();
    header->set(values(mic("usb"), VerdictLevel::fair));
    QCoreApplication::processEvents();
    // Geometry is recorded before the list opens, to show that hiding the lines keeps their place
    // in the layout rather than collapsing it.
    const QRect status = header->statusText().geometry();
    ASSERT_TRUE(header->statusText().isVisible());
    ASSERT_TRUE(header->verdictLine().isVisible());

    Dropdown& dropdown = *header->picker().dropdown();
    // Clicking the dropdown's button should open its list; the assert below requires list() to be
    // set before the hiding is examined.
    QTest::mouseClick(dropdown.button(), Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_NE(dropdown.list(), nullptr);
    EXPECT_FALSE(header->statusText().isVisible());
    EXPECT_FALSE(header->verdictLine().isVisible());
    EXPECT_EQ(header->statusText().geometry(), status);
    // A new state while the list is open leaves them hidden.
    header->set(values(mic("usb"), VerdictLevel::poor));
    QCoreApplication::processEvents();
    EXPECT_FALSE(header->statusText().isVisible());
    EXPECT_EQ(header->statusText().geometry(), status);

    // Closing the list directly brings both lines back, checked with no events processed in
    // between.
    dropdown.setOpen(false);
    EXPECT_TRUE(header->statusText().isVisible());
    EXPECT_TRUE(header->verdictLine().isVisible());
}

TEST_F(VerdictHeaderView, TheDetailsButtonCallsItsActionAndShowsOnlyTheGivenState) {
    ViewEnvironment::setSnapshot(root, true);
    root.show();
    VerdictHeader::Values v = values(mic("usb"), VerdictLevel::good);
    header->set(v);
    IconButton& details = header->detailsButton();
    EXPECT_EQ(details.toolTip(), "Show the technical details: levels in dB, noise, echo, score");
    EXPECT_EQ(details.accessibleName(), details.toolTip());

    QTest::mouseClick(&details, Qt::LeftButton);
    // Exactly one toggle per click; the header does not change its own look in response.
    EXPECT_EQ(toggles, 1);
    // Nothing changes until the panel shows the new state.
    EXPECT_EQ(details.toolTip(), "Show the technical details: levels in dB, noise, echo, score");

    v.showDetails = true;
    header->set(v);
    EXPECT_EQ(details.toolTip(), "Hide the technical details");
    // make gives symbol, tooltip and tint together; the filled symbol and the tint go with shown
    // details.
    EXPECT_EQ(DetailsButtonLook::make(true),
              (DetailsButtonLook{"graduationcap.fill", "Hide the technical details", true}));
    EXPECT_EQ(DetailsButtonLook::make(false).symbol, "graduationcap");
    EXPECT_FALSE(DetailsButtonLook::make(false).tinted);
}

TEST_F(VerdictHeaderView, AnotherMicMovesTheRowOnceAndOtherUpdatesLeaveItStill) {
    ViewEnvironment::setReduceMotion(root, true); // the 0.2 s ease: running, not jumped
    root.show();
    header->set(values(mic("usb"), VerdictLevel::good));
    EXPECT_NE(header->rowMotion().state(), QAbstractAnimation::Running) << "the first state just appears";

    VerdictHeader::Values other = values(mic("built-in"), VerdictLevel::good);
    header->set(other);
    EXPECT_EQ(header->rowMotion().state(), QAbstractAnimation::Running);
    EXPECT_EQ(header->rowMotion().duration(), 200);
    QTest::qWait(50);
    // Time reached after 50 ms, so a restart, with its time back near zero, can be told apart from
    // a run that kept going.
    const int along = header->rowMotion().currentTime();

    // A new clock or the details toggle do not start the motion over.
    other.clock = "0:03";
    other.showDetails = true;
    // Setting twice with only the clock and details changed must not reset the running motion; its
    // time can only have grown since.
    header->set(other);
    header->set(other);
    EXPECT_GE(header->rowMotion().currentTime(), along);
}

TEST_F(VerdictHeaderView, ANewHeadlineCrossFadesAndInImagesShowsOnlyTheNewOne) {
    ViewEnvironment::setReduceMotion(root, true);
    root.show();
    VerdictLine& line = header->verdictLine();
    line.set(assessment(mic("usb"), VerdictLevel::good, "Sounds good"));
    // A new headline starts the cross-fade at once, while headline() and level() already report
    // the new state.
    line.set(assessment(mic("usb"), VerdictLevel::poor, "Too quiet"));
    EXPECT_EQ(line.headline(), "Too quiet");
    EXPECT_EQ(line.level(), VerdictLevel::poor);
    EXPECT_TRUE(line.crossFading());
    // waitFor ends early once the fade is over and gives up after about two seconds.
    EXPECT_TRUE(waitFor([&] { return !line.crossFading(); }));
    line.set(assessment(mic("usb"), VerdictLevel::fair, "Too quiet"));
    EXPECT_FALSE(line.crossFading()) << "the same words do not fade";

    QWidget still;
    ViewEnvironment::setSnapshot(still, true);
    // Under a snapshot parent the same change swaps the words without fading.
    auto* snap = new VerdictLine(&still);
    snap->set(assessment(mic("usb"), VerdictLevel::good, "Sounds good"));
    snap->set(assessment(mic("usb"), VerdictLevel::poor, "Too quiet"));
    EXPECT_FALSE(snap->crossFading());
    // A long headline wraps rather than being cut: it takes more lines when narrow.
    snap->set(assessment(mic("usb"), VerdictLevel::poor, "Fix this before your call: you're hard to understand."));
    // At 120 pixels the long headline needs more lines than at 600, so it wraps instead of being
    // cut.
    EXPECT_GT(snap->heightForWidth(120), snap->heightForWidth(600));

    // In the header's row it gets every line it needs.
    QWidget panel;
    ViewEnvironment::setSnapshot(panel, true);
    auto* layout = new QVBoxLayout(&panel);
    auto* inRow = new VerdictHeader(
        &panel, [] {}, [](const DeviceChoice&) {}, &panel);
    layout->addWidget(inRow);
    VerdictHeader::Values v = values(mic("usb"), VerdictLevel::poor);
    v.assessment.headline = "Fix this before your call: you're hard to understand.";
    v.score = ScoreBadgeContent{CallScore{40, {}, std::nullopt}, "Now", false};
    inRow->set(v);
    panel.setFixedWidth(420);
    ASSERT_TRUE(Snapshots::render(panel, Appearance::light, 1)); // lays the panel out as its window would
    const VerdictLine& shown = inRow->verdictLine();
    // More than one and a half body lines means the headline wraps at the width it was given, and
    // the next check makes sure the height covers it.
    EXPECT_GT(shown.heightForWidth(shown.width()), QFontMetrics(Theme::bodyFont()).height() * 3 / 2);
    EXPECT_GE(shown.height(), shown.heightForWidth(shown.width()));
}

TEST(VerdictHeaderInPanel, TheHaloStaysCentredOnTheRingWhereverThePanelPutsTheHeader) {
    test::qtApp();
    QWidget root;
    ViewEnvironment::setSnapshot(root, true);
    // Margins, spacing and a 28-pixel title row place the header well away from the root's origin.
    // A halo placed in header coordinates instead of root coordinates would miss the ring.
    auto* outer = new QVBoxLayout(&root);
    outer->setContentsMargins(20, 20, 20, 20);
    auto* column = new QWidget(&root);
    outer->addWidget(column);
    auto* stackInColumn = new QVBoxLayout(column);
    stackInColumn->setContentsMargins(0, 0, 0, 0);
    stackInColumn->setSpacing(18);
    auto* above = new QWidget(column); // the title row
    above->setFixedHeight(28);
    stackInColumn->addWidget(above);
    auto* header = new VerdictHeader(
        &root, [] {}, [](const DeviceChoice&) {}, column);
    stackInColumn->addWidget(header);
    VerdictHeader::Values v;
    v.assessment = assessment(mic("usb"), VerdictLevel::good);
    header->set(v);
    root.setFixedWidth(560);
    ASSERT_TRUE(Snapshots::render(root, Appearance::light, 1));

    const MicRing& ring = header->ring();
    // The ring's rectangle is mapped into root coordinates, while the halo's geometry is read as
    // is. So the halo is expected in root's coordinates, and the centres must agree within one
    // pixel.
    const QPointF ringCentre = QRectF(ring.mapTo(&root, QPoint(0, 0)), QSizeF(ring.size())).center();
    const QPointF haloCentre = QRectF(ring.halo()->geometry()).center();
    EXPECT_NEAR(haloCentre.x(), ringCentre.x(), 1);
    EXPECT_NEAR(haloCentre.y(), ringCentre.y(), 1);
}
