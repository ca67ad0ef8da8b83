/*
 * Tests the check result card in two layers. CheckResultWords holds the pure rules for the title,
 * the earlier-check label, which fix slot shows, and the takes list; these are checked with
 * tables. CheckResultCard is then built inside a Panel that records every action it can reach. The
 * tests click its controls, then call set() again to see which controls stay, change or go. The
 * helpers build a base result on a USB device, assessments by tier with one "Too quiet" finding,
 * part lines, take rows and mic rows.
 */
#include "Talvane/views/CheckResultCard.hpp"

#include "../core/checks/TakeFixtures.hpp"
#include "Talvane/views/ButtonStyles.hpp"
#include "Talvane/views/Dropdown.hpp"
#include "Talvane/views/FixControl.hpp"
#include "Talvane/views/TextBlock.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "core/diagnosis/Readiness.hpp"
#include "tests/support/CheckResults.hpp"
#include "tests/support/QtApp.hpp"

#include <QCoreApplication>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace talvane;
using CheckResultWords::FixSlot;

namespace {

// A USB device with uid "usb-uid" and name "USB", so earlier labels read "Earlier check: USB".
const DeviceFacts usb{"usb-uid", "USB", Transport::usb, 48000, 1, false, true};

CheckResultState result() {
    // The "said" sentence is what a waiting check shows as its title.
    CheckResultState r = talvane::testing::checkResultOn(usb);
    r.said = "Heard no voice.";
    return r;
}

Assessment assessment(Assessment::Tier tier, std::optional<std::string> summary = std::nullopt) {
    Assessment a;
    a.tier = tier;
    // A judged assessment is fair and any other is poor; each carries the same single finding, so
    // readiness() has something to judge.
    a.level = tier == Assessment::Tier::judged ? VerdictLevel::fair : VerdictLevel::poor;
    a.findings = {Finding(Issue::tooQuiet, VerdictLevel::fair, "Too quiet", "Raise it")};
    a.summary = std::move(summary);
    return a;
}

PartLine partWith(std::optional<Fix> fix, std::optional<std::string> limit = std::nullopt) {
    return PartLine{PartRating{}, std::move(fix), std::move(limit)};
}

TakeRow take(const std::string& name, std::vector<std::string> character = {}) {
    // The uid is the name plus "-uid", so the card's callbacks report ids like "Headset-uid".
    return TakeRow{name + "-uid", name, "Too quiet", std::move(character)};
}

MicRowContent mic(const std::string& name) {
    MicRowContent row;
    row.device = DeviceFacts{name + "-uid", name, Transport::usb, 48000, 1, false, true};
    row.detail = "USB · not checked";
    return row;
}

template <class View>
std::vector<View*> all(const QWidget& widget) {
    std::vector<View*> found;
    for (QWidget* child : widget.findChildren<QWidget*>())
        if (auto* view = dynamic_cast<View*>(child); view != nullptr && child->isVisibleTo(&widget))
            found.push_back(view);
    return found;
}

IconButton* iconButton(const QWidget& widget, const QString& label) {
    // Icon buttons carry no text, so they are found by tooltip.
    for (IconButton* button : all<IconButton>(widget))
        if (button->toolTip() == label) return button;
    return nullptr;
}

bool showsText(const QWidget& widget, const std::string& words) {
    // Matches whole texts only; a block merely containing the words does not count.
    const auto texts = all<TextBlock>(widget);
    return std::any_of(texts.begin(), texts.end(),
                       [&](const TextBlock* t) { return t->text() == QString::fromStdString(words); });
}

} // namespace

// A judged check takes its title from readiness() and ignores the summary. A blocked check shows
// its summary. A waiting check with no summary shows what the result said.
TEST(CheckResultWords, TheTitleIsTheReadinessOfAJudgedCheckElseWhatStoppedItElseItsSentence) {
    const Assessment judged = assessment(Assessment::Tier::judged, "not used");
    EXPECT_EQ(CheckResultWords::title(judged, result()), readiness(judged.level, judged.findings));
    EXPECT_EQ(CheckResultWords::title(assessment(Assessment::Tier::blocked, "The mic is muted."), result()),
              "The mic is muted.");
    EXPECT_EQ(CheckResultWords::title(assessment(Assessment::Tier::waiting), result()), "Heard no voice.");

    // The earlier label needs both the flag and a device, and it names the device.
    CheckResultState withoutMic = result();
    withoutMic.device.reset();
    EXPECT_EQ(CheckResultWords::earlierLabel(true, result()), "Earlier check: USB");
    EXPECT_EQ(CheckResultWords::earlierLabel(false, result()), std::nullopt);
    EXPECT_EQ(CheckResultWords::earlierLabel(true, withoutMic), std::nullopt);
}

TEST(CheckResultWords, TheFixSlotByTier) {
    struct Case {
        const char* name;
        Assessment::Tier tier;
        std::optional<Fix> fix;
        std::optional<std::string> limit;
        std::vector<PartLine> parts;
        bool status;
        FixSlot expected;
    };
    // For a judged check the recheck note shows only when a part offers a fix that re-checks, has
    // no limit, and no fix status is showing; the result's own fix is never a button. For blocked
    // and waiting checks a limit outranks the fix, and a showing status does not hide the fix.
    const Fix louder = Fix::volume(true);
    const Case cases[] = {
        {"judged, a part re-checks",
         Assessment::Tier::judged,
         louder,
         {},
         {partWith(louder)},
         false,
         FixSlot::recheckNote},
        {"judged, the fix line shows", Assessment::Tier::judged, louder, {}, {partWith(louder)}, true, FixSlot::none},
        {"judged, the only fixing part has a limit",
         Assessment::Tier::judged,
         louder,
         {},
         {partWith(louder, "The volume is at its top.")},
         false,
         FixSlot::none},
        {"judged, the part's fix does not re-check",
         Assessment::Tier::judged,
         louder,
         {},
         {partWith(Fix::openSoundSettings())},
         false,
         FixSlot::none},
        {"judged, no part fixes: no button though the result has a fix",
         Assessment::Tier::judged,
         louder,
         {},
         {},
         false,
         FixSlot::none},
        {"blocked with a fix", Assessment::Tier::blocked, Fix::unmute(), {}, {}, false, FixSlot::fix},
        {"blocked with a limit and a fix",
         Assessment::Tier::blocked,
         Fix::unmute(),
         "Muted in hardware.",
         {},
         false,
         FixSlot::limit},
        {"waiting with a fix, fix line shown", Assessment::Tier::waiting, louder, {}, {}, true, FixSlot::fix},
        {"waiting with nothing", Assessment::Tier::waiting, {}, {}, {}, false, FixSlot::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckResultState r = result();
        r.fix = c.fix;
        r.limit = c.limit;
        r.parts = c.parts;
        EXPECT_EQ(CheckResultWords::fixSlot(assessment(c.tier), r, c.status), c.expected);
    }
}

TEST(CheckResultWords, TheTakesList) {
    using Line = CheckResultWords::TakeLine;
    // A comparison choice picking take 0, with a sentence and one reason.
    const TakeComparison::Result pick{0, "Use USB.", {"Louder voice"}};
    struct Case {
        const char* name;
        std::vector<TakeRow> takes;
        std::optional<std::string> playing;
        std::optional<std::string> playNote;
        std::optional<TakeComparison::Result> choice;
        std::vector<DeviceFacts> compareChoices;
        CheckResultWords::Takes expected;
    };
    // Each line holds the uid, play symbol, play label, save label, heading and character words
    // joined by ", ". The playing take shows pause; a take with no character words gets an empty
    // string.
    const Line usbPlays{"USB-uid",        "pause.fill",
                        "Pause",          "Save USB's take as a WAV file",
                        "USB: Too quiet", "quieter, more background"};
    const Line headsetWaits{
        "Headset-uid",        "play.fill", "Play what Headset heard", "Save Headset's take as a WAV file",
        "Headset: Too quiet", ""};
    // No takes empties the whole result even though a note, choice and compare devices exist. One
    // take gives no lines but keeps the choice, the note and the menu. With two takes and no
    // compare devices, the menu flag is false.
    const Case cases[] = {
        {"no takes: nothing, not even the menu", {}, {}, "Playing is off during a call.", pick, {usb}, {}},
        {"one take: no line, but its choice, note and menu",
         {take("USB")},
         {},
         "Playing is off during a call.",
         pick,
         {usb},
         {true, true, {}, false, "Playing is off during a call.", true}},
        {"two takes, one playing",
         {take("USB", {"quieter", "more background"}), take("Headset")},
         "USB-uid",
         {},
         {},
         {},
         {true, false, {usbPlays, headsetWaits}, true, std::nullopt, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckResultState r = result();
        r.takes = c.takes;
        r.playing = c.playing;
        r.playNote = c.playNote;
        r.choice = c.choice;
        r.compareChoices = c.compareChoices;
        EXPECT_EQ(CheckResultWords::takes(r), c.expected);
    }
}

namespace {

// The card at the foot of a panel, every action it can reach recorded.
struct Panel {
    // The root owns the card through the layout's parenting, so resetting the pointer destroys
    // both.
    std::unique_ptr<QWidget> root;
    CheckResultCard* card = nullptr;
    std::vector<std::string> calls;

    explicit Panel(const CheckResultCard::Values& values) {
        test::qtApp();
        root = std::make_unique<QWidget>();
        // Snapshot mode is set on the root before the card is parented to it.
        ViewEnvironment::setSnapshot(*root, true);
        root->resize(560, 900);
        PanelActions actions;
        // The callbacks capture this, so a Panel must stay where it was built for the calls vector
        // to fill.
        actions.dismissCheckResult = [this] { calls.push_back("dismiss"); };
        actions.applyCheckFix = [this](const Fix& fix) { calls.push_back("fix " + fix.label()); };
        actions.applyFix = [this](const Fix&) { calls.push_back("live fix"); };
        actions.play = [this](const std::string& uid) { calls.push_back("play " + uid); };
        actions.download = [this](const std::string& uid) { calls.push_back("download " + uid); };
        actions.compare = [this](const std::string& uid) { calls.push_back("compare " + uid); };
        card = new CheckResultCard(actions);
        card->set(values);
        auto* layout = new QVBoxLayout(root.get());
        // The stretch above pushes the card to the foot of a 900-pixel root, leaving room above it
        // for the compare list.
        layout->addStretch(1);
        layout->addWidget(card);
        root->show();
        // Letting the show and the layout settle gives the card real geometry for position checks.
        QCoreApplication::processEvents();
    }
};

CheckResultCard::Values twoTakes() {
    CheckResultState r = result();
    // An unmute fix on a blocked assessment puts a FixControl in the fix slot.
    r.fix = Fix::unmute();
    r.takes = {take("USB"), take("Headset")};
    r.compareChoices = {mic("Desk").device, mic("Webcam").device};
    // The last field supplies the mic rows that the compare menu lists.
    return {r,
            assessment(Assessment::Tier::blocked, "The mic is muted."),
            false,
            std::nullopt,
            {mic("Desk"), mic("Webcam")}};
}

} // namespace

TEST(CheckResultCard, EachControlReachesItsPanelAction) {
    Panel panel(twoTakes());
    const QWidget& card = *panel.card;
    ASSERT_NE(iconButton(card, "Close result"), nullptr);
    QTest::mouseClick(iconButton(card, "Close result"), Qt::LeftButton);
    const auto fixes = all<FixControl>(card);
    ASSERT_EQ(fixes.size(), 1u);
    QTest::mouseClick(fixes[0], Qt::LeftButton);
    ASSERT_NE(iconButton(card, "Play what Headset heard"), nullptr);
    QTest::mouseClick(iconButton(card, "Play what Headset heard"), Qt::LeftButton);
    ASSERT_NE(iconButton(card, "Save USB's take as a WAV file"), nullptr);
    QTest::mouseClick(iconButton(card, "Save USB's take as a WAV file"), Qt::LeftButton);
    // The fix goes through applyCheckFix; "live fix" never appears, so applyFix is not used by
    // this card.
    EXPECT_EQ(panel.calls, (std::vector<std::string>{"dismiss", "fix " + Fix::unmute().label(), "play Headset-uid",
                                                     "download USB-uid"}));

    // While playing is impossible the take lines are disabled and say why.
    CheckResultCard::Values refused = twoTakes();
    // A play note disables the take lines and is shown as text, while the close button stays
    // usable.
    refused.result.playNote = "Playing is off during a call.";
    panel.card->set(refused);
    QCoreApplication::processEvents();
    EXPECT_FALSE(iconButton(card, "Play what Headset heard")->isEnabled());
    EXPECT_TRUE(showsText(card, "Playing is off during a call."));
    EXPECT_TRUE(iconButton(card, "Close result")->isEnabled());
}

TEST(CheckResultCard, TheCompareMenuOpensAboveSurvivesUpdatesAndStartsACheckOnTheChosenMic) {
    Panel panel(twoTakes());
    Dropdown* menu = panel.card->compareMenu();
    ASSERT_TRUE(menu->isVisibleTo(panel.root.get()));
    QTest::mouseClick(menu->button(), Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_NE(menu->list(), nullptr);
    const QRect button(menu->button()->mapTo(panel.root.get(), QPoint(0, 0)), menu->button()->size());
    // QRect::bottom() is inclusive, so bottom + 1 is the list's lower edge, which sits 6 pixels
    // above the button.
    EXPECT_EQ(menu->list()->geometry().bottom() + 1, button.top() - 6);
    EXPECT_EQ(menu->list()->width(), static_cast<int>(CheckResultCard::compareListWidth));

    // A new state (a take starts playing) leaves the list open.
    CheckResultCard::Values playing = twoTakes();
    // The playing uid turns that take's button into "Pause".
    playing.result.playing = "USB-uid";
    panel.card->set(playing);
    QCoreApplication::processEvents();
    ASSERT_TRUE(menu->open());
    ASSERT_NE(menu->list(), nullptr);
    EXPECT_NE(iconButton(*panel.card, "Pause"), nullptr);

    const auto rows = all<DropdownRow>(*menu->list());
    ASSERT_EQ(rows.size(), 2u);
    // Neither row is preselected; clicking the second starts a compare with its uid and closes the
    // menu.
    EXPECT_FALSE(rows[0]->selected());
    QTest::mouseClick(rows[1], Qt::LeftButton);
    EXPECT_EQ(panel.calls, (std::vector<std::string>{"compare Webcam-uid"}));
    EXPECT_FALSE(menu->open());

    // Nothing to compare with: no menu; no takes: no list at all.
    CheckResultCard::Values alone = twoTakes();
    alone.result.compareChoices.clear();
    panel.card->set(alone);
    QCoreApplication::processEvents();
    // With no compare devices the menu hides but the takes remain; clearing the takes removes
    // their lines too.
    EXPECT_FALSE(menu->isVisibleTo(panel.root.get()));
    EXPECT_TRUE(showsText(*panel.card, "USB: Too quiet"));
    alone.result.takes.clear();
    panel.card->set(alone);
    QCoreApplication::processEvents();
    EXPECT_FALSE(showsText(*panel.card, "USB: Too quiet"));
}

TEST(CheckResultCard, NoGapUnderALoneHeadlineAndTheCompareSentenceCentredOnItsButton) {
    // A judged check with nothing under its headline: the card is as tall as
    // the headline's row and its padding, nothing more.
    CheckResultCard::Values bare = twoTakes();
    bare.assessment = assessment(Assessment::Tier::judged, "not shown");
    bare.result.takes.clear();
    bare.result.compareChoices.clear();
    bare.result.fix.reset();
    Panel lone(bare);
    const TextBlock* title = nullptr;
    for (const TextBlock* t : all<TextBlock>(*lone.card))
        if (t->isVisibleTo(lone.card) &&
            t->text() == QString::fromStdString(readiness(bare.assessment.level, bare.assessment.findings)))
            title = t;
    ASSERT_NE(title, nullptr);
    // The space between the title's bottom edge and the card's bottom, in card coordinates.
    const int below = lone.card->height() - (title->mapTo(lone.card, QPoint(0, 0)).y() + title->height());
    EXPECT_LE(below, 24); // the card's padding and the close button's reach, no empty body

    // The sentence beside "Compare with…" shares its centre line.
    Panel panel(twoTakes());
    Dropdown* menu = panel.card->compareMenu();
    const TextBlock* sentence = nullptr;
    for (const TextBlock* t : all<TextBlock>(*panel.card))
        if (t->text() == QString::fromUtf8(CheckResultWords::compareSentence)) sentence = t;
    ASSERT_NE(sentence, nullptr);
    const QRect s(sentence->mapTo(panel.card, QPoint(0, 0)), sentence->size());
    const QRect b(menu->mapTo(panel.card, QPoint(0, 0)), menu->size());
    // Centres may differ by a pixel from integer rounding.
    EXPECT_NEAR(s.center().y(), b.center().y(), 1);
    // It draws from its top, so it must be no taller than its lines.
    EXPECT_EQ(sentence->height(), sentence->heightForWidth(sentence->width()));
}

TEST(CheckResultCard, AJudgedCheckShowsItsReadinessAndNoFixButton) {
    CheckResultCard::Values values = twoTakes();
    values.assessment = assessment(Assessment::Tier::judged, "not shown");
    values.result.parts = {partWith(Fix::volume(true))};
    values.earlier = true;
    Panel panel(values);
    // A judged check with a re-checking part and no status shows its readiness, the recheck note
    // and the earlier label (flag set and a device present), but no fix button.
    EXPECT_TRUE(showsText(*panel.card, readiness(values.assessment.level, values.assessment.findings)));
    EXPECT_TRUE(showsText(*panel.card, CheckResultWords::recheckNote));
    EXPECT_TRUE(showsText(*panel.card, "Earlier check: USB"));
    EXPECT_TRUE(all<FixControl>(*panel.card).empty());
}
