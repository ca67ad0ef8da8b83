/*
 * Checks how the badge and the mic card choose what to show from a PanelState, where the first
 * rule that applies wins, and how the MicCard widget places its take player and routes the Improve
 * action. The helpers build a panel idle on a single USB mic at volume 0.5, mic records dated at
 * noon, check results and part lines. The clock is fixed in UTC, the locale is en_US and `now` is
 * ten minutes past noon, so the noon records read as today. Staleness is tested by moving the
 * input volume or the sample rate away from what a record or result was taken at.
 */
#include "Talvane/views/ButtonStyles.hpp"
#include "Talvane/views/MicCard.hpp"
#include "Talvane/views/ScoreBadge.hpp"
#include "Talvane/views/TakePlayer.hpp"
#include "core/diagnosis/Parts.hpp"
#include "core/history/Words.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "tests/support/CheckResults.hpp"
#include "tests/support/QtApp.hpp"

#include <gtest/gtest.h>

using namespace talvane;

namespace {

const Calendar utc{TimeZone::utc()};
const Locale us = Locale::named("en_US");
constexpr double noon = 12 * 3600;
// `now` is 600 s after the records' noon date, so checkedWords and shortWords describe the same
// day.
const Date now{noon + 600};

// The 48000 rate matches the rate given to record(), so a record taken on this mic counts as
// current until the test changes the rate.
const DeviceFacts usb{"usb", "USB Mic", Transport::usb, 48000, 1, false, true};

CallScore score(int value) { return {value, {}, std::nullopt}; }

// Only the part, the level and the word are set, and the fix stays at its default. The badge and
// card tests compare lines as whole values.
PartLine line(Part part, VerdictLevel level) {
    PartLine l;
    l.rating.part = part;
    l.rating.level = level;
    l.rating.word = "Word";
    return l;
}

// callScore is only replaced when a value is given; otherwise it stays as checkResultOn left it.
CheckResultState result(std::optional<float> volume, std::optional<int> value, std::vector<PartLine> parts = {}) {
    CheckResultState r = talvane::testing::checkResultOn(usb, volume);
    if (value) r.callScore = score(*value);
    r.parts = std::move(parts);
    return r;
}

// The panel idle with the USB mic as the default input, at volume 0.5.
PanelState idleOnUSB() {
    PanelState state;
    state.defaultInput = usb;
    state.inputs = {usb};
    state.currentMicUID = usb.uid;
    state.inputVolume = 0.5f;
    return state;
}

// The record is dated noon and carries one fair voice rating, with a score only when `value` is
// set.
MicRecord record(std::optional<float> volume, double rate, std::optional<int> value) {
    return {Date{noon},
            volume,
            rate,
            {line(Part::voice, VerdictLevel::fair).rating},
            value ? std::optional<CallScore>(score(*value)) : std::nullopt};
}

} // namespace

TEST(BadgeContent, TheFirstRuleThatApplies) {
    PanelState none;
    // With no mic at all, badgeContent gives no badge rather than an empty one.
    EXPECT_FALSE(badgeContent(none, now, utc, us)); // no mic: no badge

    PanelState state = idleOnUSB();
    EXPECT_EQ(badgeContent(state, now, utc, us), (ScoreBadgeContent{std::nullopt, "Not checked", true}));

    state.micRecords[usb.uid] = record(0.5f, 48000, std::nullopt);
    const std::string today = shortWords(Date{noon}, now, utc, us);
    EXPECT_EQ(badgeContent(state, now, utc, us), (ScoreBadgeContent{std::nullopt, today, true})); // no score: faded
    state.micRecords[usb.uid] = record(0.5f, 48000, 81);
    EXPECT_EQ(badgeContent(state, now, utc, us), (ScoreBadgeContent{score(81), today, false}));
    // 0.52 differs from the record's 0.5, so the record's score still shows but faded as stale.
    state.inputVolume = 0.52f;
    EXPECT_EQ(badgeContent(state, now, utc, us), (ScoreBadgeContent{score(81), today, true})); // stale

    // A fresh result of this mic with a score wins; without a score the record shows again.
    state.inputVolume = 0.5f;
    // A fresh result of the same mic at the same volume, with a score, overrides the stored
    // record.
    state.checkResult = result(0.5f, 90);
    EXPECT_EQ(badgeContent(state, now, utc, us), (ScoreBadgeContent{score(90), "Call score", false}));
    state.checkResult = result(0.5f, std::nullopt);
    EXPECT_EQ(badgeContent(state, now, utc, us), (ScoreBadgeContent{score(81), today, false}));

    // A running check: what it has so far.
    state.checkPhase = CheckPhaseState{};
    EXPECT_EQ(badgeContent(state, now, utc, us), (ScoreBadgeContent{std::nullopt, "Measuring", false}));
    state.checkPhase->need = ReadyCheck::Need::quiet;
    EXPECT_EQ(badgeContent(state, now, utc, us), (ScoreBadgeContent{std::nullopt, "Pause to finish the score", false}));
    state.checkScore = score(77);
    EXPECT_EQ(badgeContent(state, now, utc, us), (ScoreBadgeContent{score(77), "So far", false}));
}

TEST(MicCardContent, TheFirstRuleThatApplies) {
    const std::vector<PartLine> live = {line(Part::voice, VerdictLevel::good)};
    const std::vector<PartLine> checked = {line(Part::voice, VerdictLevel::poor)};
    auto make = [&](const PanelState& s) { return MicCardContent::make(s, live, now, utc, us); };

    // An empty panel has no mic, so no card is made.
    EXPECT_FALSE(MicCardContent::make(PanelState{}, live, now, utc, us));

    PanelState state = idleOnUSB();
    const auto unchecked = make(state);
    ASSERT_TRUE(unchecked);
    EXPECT_EQ(unchecked->status, "Not checked yet. Press Check my mic.");
    EXPECT_EQ(unchecked->symbol, "questionmark.circle");
    EXPECT_TRUE(unchecked->faded);
    // The single live line becomes three lines. The first is rated afresh by Parts::rate from a
    // good verdict with empty measures on this mic.
    ASSERT_EQ(unchecked->lines.size(), 3u);
    EXPECT_EQ(unchecked->lines[0].rating,
              Parts::rate(Part::voice, Verdict{VerdictLevel::good, std::nullopt, {}}, PartMeasures{}, usb));

    state.micRecords[usb.uid] = record(0.5f, 48000, 80);
    const std::string checkedWords = state.micRecords[usb.uid].checkedWords(now, utc, us);
    EXPECT_EQ(make(state)->status, checkedWords);
    EXPECT_EQ(make(state)->symbol, "clock");
    EXPECT_FALSE(make(state)->faded);
    // 0.6 differs from the record's 0.5, so the card asks for a new check and fades.
    state.inputVolume = 0.6f;
    EXPECT_EQ(make(state)->status, "Input volume changed since this check. Check again.");
    EXPECT_TRUE(make(state)->faded);
    // The rate is changed on both the input list and the default input. The format message wins
    // over the volume one, which would also still apply at 0.6.
    state.inputs[0].sampleRate = 44100;
    state.defaultInput->sampleRate = 44100;
    EXPECT_EQ(make(state)->status, "Its sound format changed since this check. Check again.");
    EXPECT_EQ(make(state)->symbol, "exclamationmark.arrow.circlepath");
    // The state is reset, so the record no longer applies to the cases that follow.
    state = idleOnUSB();

    // The last call on this mic with its ratings; another mic's call does not count.
    HistoryEntry call;
    call.mic = usb;
    call.parts = std::vector<PartRating>{line(Part::voice, VerdictLevel::fair).rating};
    state.lastCall = call;
    EXPECT_EQ(make(state)->status, "Your last call, on average");
    state.lastCall->app = "Meet";
    EXPECT_EQ(make(state)->status, "Your Meet call, on average");
    EXPECT_EQ(make(state)->symbol, "phone");
    // A last call on another mic's uid no longer counts, so the card falls back to the unchecked
    // symbol.
    state.lastCall->mic.uid = "other";
    EXPECT_EQ(make(state)->symbol, "questionmark.circle");

    // Listening: live, unless access is denied.
    state.device = usb;
    state.monitor = MonitorState::listening(usb.uid, std::string("FaceTime"));
    EXPECT_EQ(make(state)->status, "Live \u00b7 your FaceTime call");
    EXPECT_EQ(make(state)->lines, live);
    state.monitor = MonitorState::listening(usb.uid, std::nullopt);
    EXPECT_EQ(make(state)->status, "Live");
    // With access denied, listening no longer counts as live and the card shows unchecked again.
    state.access = AuthorizationStatus::denied;
    EXPECT_EQ(make(state)->status, "Not checked yet. Press Check my mic.");
    state.access = AuthorizationStatus::authorized;

    // A fresh result of this mic: its lines, through the check's fix action.
    state.checkResult = result(0.5f, 70, checked);
    const auto fresh = make(state);
    EXPECT_EQ(fresh->lines, checked);
    EXPECT_EQ(fresh->status, "Checked just now");
    EXPECT_TRUE(fresh->fromCheck);
    // 0.7 no longer matches the result's 0.5, so the result is stale and the live state applies
    // again.
    state.inputVolume = 0.7f; // the result went stale: live again
    EXPECT_EQ(make(state)->status, "Live");

    // A running check beats everything.
    state.checkPhase = CheckPhaseState{};
    EXPECT_EQ(make(state)->status, "Measuring as you talk");
    EXPECT_EQ(make(state)->symbol, "waveform");
    EXPECT_EQ(make(state)->lines, live);
}

// Covers the widget itself: an empty panel hides the card, a check result with a fixable line and
// a 12-second take shows the player, and Improve goes to applyCheckFix because the lines came from
// the check.
TEST(MicCard, ShowsTheTakeOnlyOutsideACheckAndSendsFixesWhereTheLinesCameFrom) {
    talvane::test::qtApp();
    auto main = std::make_shared<MainQueue>();
    LiveMeters live(Meters(), Timeline(), {});
    std::vector<Fix> applied, checkApplied;
    PanelActions actions;
    actions.applyFix = [&](const Fix& f) { applied.push_back(f); };
    actions.applyCheckFix = [&](const Fix& f) { checkApplied.push_back(f); };
    MicCard card(live, actions, main);

    card.set(PanelState{}, usb, now);
    EXPECT_TRUE(card.isHidden()); // no mic shown: no card

    PanelState state = idleOnUSB();
    PartLine improvable = line(Part::voice, VerdictLevel::poor);
    improvable.rating.knob = 0.2f;
    improvable.fix = Fix::volume(true);
    state.checkResult = result(0.5f, 70, {improvable});
    TakeOverview take;
    take.duration = 12;
    state.takes[usb.uid] = take;
    card.set(state, usb, now);
    ASSERT_TRUE(card.content());
    EXPECT_TRUE(card.content()->fromCheck);
    EXPECT_FALSE(card.isHidden());
    // The player and the button are found by type among all child widgets; the Improve button is
    // told apart by its text.
    const auto players = card.findChildren<QWidget*>();
    TakePlayerView* player = nullptr;
    StyledButton* improve = nullptr;
    for (QWidget* w : players) {
        if (auto* p = dynamic_cast<TakePlayerView*>(w)) player = p;
        if (auto* b = dynamic_cast<StyledButton*>(w); b && b->text() == QStringLiteral("Improve")) improve = b;
    }
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(player->isHidden());
    ASSERT_NE(improve, nullptr);
    improve->click();
    // Only the check's fix action receives the volume fix, and the plain applyFix is never called.
    EXPECT_EQ(checkApplied, std::vector<Fix>{Fix::volume(true)});
    EXPECT_TRUE(applied.empty());

    // Starting a check hides the take player while the card keeps its content.
    state.checkPhase = CheckPhaseState{};
    card.set(state, usb, now);
    EXPECT_TRUE(player->isHidden());
    EXPECT_EQ(card.content()->status, "Measuring as you talk");
}
