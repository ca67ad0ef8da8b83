/*
 * Tests Assessment::make, which turns mic access, the listening mode, the chosen device, whether
 * any mic exists, the verdict, an error, a text already said and an optional call score into one
 * displayed state. That state holds a tier, a shown level, a headline, an optional summary, the
 * findings shown, the device and a status line. Blocked states come first: no access, no mic, a
 * device error and a broken-mic finding. Waiting states come next: access not asked, no call, no
 * speech heard. Otherwise the verdict is judged, and a fair verdict may be shown as good when a
 * good call score already charges for all of it, as shownLevel decides.
 */
#include "core/diagnosis/Assessment.hpp"

#include "core/diagnosis/Hints.hpp"

#include <gtest/gtest.h>

using namespace talvane;

namespace {
using A = Assessment;
using Mode = Assessment::Mode;
using Tier = Assessment::Tier;
using Access = Assessment::Access;
constexpr auto none = std::nullopt;

// The default device of every make call unless a case passes none.
const DeviceFacts desk{"desk", "Desk Mic", Transport::usb, 48000, 1, false, true};

// Every finding gets the same action text, so a case can tell when a blocked state shows a
// finding's action as its summary.
Finding finding(Issue issue, VerdictLevel level, std::string title) {
    return Finding(issue, level, std::move(title), "The hint.", "The action.");
}
Verdict verdict(std::vector<Finding> findings, VerdictLevel otherwise = VerdictLevel::good) {
    return Verdict::fromFindings(std::move(findings), otherwise);
}
// A score with a single noise loss and no issueShares, so whether it charges a finding depends on
// that noise loss alone.
CallScore score(int value, double noiseLoss) { return CallScore{value, {{CallScore::Factor::noise, noiseLoss}}, none}; }

// Reorders the arguments into A::make's order, with the device defaulting to desk and anyMic to
// true.
A make(Access access, const Mode& mode, const Verdict& v, const std::optional<std::string>& said = none,
       const std::optional<CallScore>& s = none, const std::optional<std::string>& error = none,
       const std::optional<DeviceFacts>& device = desk, bool anyMic = true) {
    return A::make(access, mode, device, anyMic, v, error, said, s);
}
} // namespace

// Denied access wins even in a call with a noisy verdict. It shows Hints::noAccess, level poor,
// and a status line of its own in place of the mode's.
TEST(Assessment, BlockedStatesComeFirst) {
    const Verdict noisy = verdict({finding(Issue::noisy, VerdictLevel::fair, "Some background noise")});
    const Finding& noAccess = Hints::noAccess();
    EXPECT_EQ(
        make(Access::denied, Mode::call("Meet"), noisy),
        (A{Tier::blocked, VerdictLevel::poor, noAccess.title, noAccess.action, {noAccess}, desk, "Mic access is off"}));

    // No chosen device and no mic anywhere: blocked with no device and no findings, while the
    // status still comes from the mode.
    const A noMic = make(Access::granted, Mode::always(), noisy, none, none, none, none, false);
    EXPECT_EQ(noMic, (A{Tier::blocked,
                        VerdictLevel::poor,
                        "No microphone found",
                        "Plug in a mic, or pick one in Sound Settings.",
                        {},
                        none,
                        "Listening all the time"}));
    EXPECT_EQ(make(Access::granted, Mode::always(), noisy, none, none, none, none, true).tier, Tier::judged)
        << "with some mic around and none chosen, the later rules apply";

    // A device error becomes the summary, and the headline names the device, or says "the mic"
    // when there is none.
    EXPECT_EQ(make(Access::granted, Mode::always(), noisy, none, none, "Device busy"), (A{Tier::blocked,
                                                                                          VerdictLevel::poor,
                                                                                          "Can't listen to Desk Mic",
                                                                                          "Device busy",
                                                                                          {},
                                                                                          desk,
                                                                                          "Listening all the time"}));
    EXPECT_EQ(make(Access::granted, Mode::always(), noisy, none, none, "Device busy", none).headline,
              "Can't listen to the mic");

    // A broken-mic finding wins over a worse-placed one and stands alone.
    const Finding cut = finding(Issue::cutOut, VerdictLevel::poor, "Mic cut out");
    // The cut-out finding is added to also rather than to the verdict's own findings, yet it is
    // still found, and it is the only finding shown.
    Verdict mixed = verdict({finding(Issue::typing, VerdictLevel::fair, "Typing is audible")});
    mixed.also.push_back(cut);
    EXPECT_EQ(
        make(Access::granted, Mode::always(), mixed),
        (A{Tier::blocked, VerdictLevel::poor, "Mic cut out", "The action.", {cut}, desk, "Listening all the time"}));
}

// Without access a non-live mode waits with level idle. Its status joins the device and the mode
// with a middle dot. A live call mode is judged as if access had been granted.
TEST(Assessment, WaitingStatesAndStatusLines) {
    const Verdict poor = verdict({finding(Issue::tooQuiet, VerdictLevel::poor, "Too quiet")});
    const A allow = make(Access::notAsked, Mode::idle(), poor);
    EXPECT_EQ(allow, (A{Tier::waiting,
                        VerdictLevel::idle,
                        "Allow the mic",
                        none,
                        {},
                        desk,
                        "Default mic \u00B7 no call right now"}));
    EXPECT_EQ(make(Access::notAsked, Mode::checked(), poor).headline, "Allow the mic");
    const A live = make(Access::notAsked, Mode::call("Meet"), poor);
    EXPECT_EQ(live.tier, Tier::judged) << "a live mode is judged as with access granted";
    EXPECT_EQ(live.status, "Mic of your Meet call");

    // With no last call the state waits; once a call app is known, the status names it.
    EXPECT_EQ(make(Access::granted, Mode::lastCall(none), poor),
              (A{Tier::waiting, VerdictLevel::idle, "No call right now", none, {}, desk, "Mic of your last call"}));
    EXPECT_EQ(make(Access::granted, Mode::lastCall("Meet"), poor).status, "Mic of your last Meet call");

    // A verdict still waiting for speech gives "Say something" in a call and "Checking your mic"
    // during a check, the latter with no summary.
    const Verdict unheard = verdict({}, VerdictLevel::speakToTest);
    EXPECT_EQ(make(Access::granted, Mode::call("Meet"), unheard), (A{Tier::waiting,
                                                                     VerdictLevel::speakToTest,
                                                                     "Say something",
                                                                     "A few words are enough to hear how you sound.",
                                                                     {},
                                                                     desk,
                                                                     "Mic of your Meet call"}));
    EXPECT_EQ(make(Access::granted, Mode::checking(), unheard),
              (A{Tier::waiting, VerdictLevel::speakToTest, "Checking your mic", none, {}, desk, "Checking this mic"}));
    // A finished check that heard nothing uses the text it said as the summary and lifts the idle
    // level to speakToTest. Without such a text the summary is empty.
    EXPECT_EQ(make(Access::granted, Mode::checked(), Verdict::idle(), "We didn't hear any speech."),
              (A{Tier::waiting,
                 VerdictLevel::speakToTest,
                 "Didn't hear you",
                 "We didn't hear any speech.",
                 {},
                 desk,
                 "Last check"}));
    EXPECT_EQ(make(Access::granted, Mode::checked(), Verdict::idle()).summary, none);
    EXPECT_EQ(make(Access::granted, Mode::recording(), unheard).status, "Recording this mic");
}

TEST(Assessment, JudgedHeadlineAndSummary) {
    // An empty verdict is judged good with the fixed clear headline and summary.
    EXPECT_EQ(make(Access::granted, Mode::always(), verdict({})), (A{Tier::judged,
                                                                     VerdictLevel::good,
                                                                     "Your mic sounds clear",
                                                                     "Good enough for any call.",
                                                                     {},
                                                                     desk,
                                                                     "Listening all the time"}));

    const Finding typing = finding(Issue::typing, VerdictLevel::fair, "Typing is audible");
    // Score 95 is graded excellent, but the only finding is typing, which this noise-only score
    // doesn't charge, so the shown level stays fair.
    const A typed = make(Access::granted, Mode::always(), verdict({typing}), none, score(95, 0.2));
    EXPECT_EQ(typed, (A{Tier::judged,
                        VerdictLevel::fair,
                        "Typing is audible",
                        "Good enough for a call, but it could be better.",
                        {typing},
                        desk,
                        "Listening all the time"}))
        << "typing costs no factor of the score, so it is never softened";

    const Finding noisy = finding(Issue::noisy, VerdictLevel::fair, "Some background noise");
    // Score 80 grades good and its noise share of 0.12 charges the noisy finding, so fair is shown
    // as good. The headline then prefixes "Good · " to the title, whose first letter is lowered.
    const A softened = make(Access::granted, Mode::call("Meet"), verdict({noisy}), none, score(80, 0.12));
    EXPECT_EQ(softened, (A{Tier::judged,
                           VerdictLevel::good,
                           "Good \u00B7 some background noise",
                           "Good for a call; one small thing could be better.",
                           {noisy},
                           desk,
                           "Mic of your Meet call"}));
    // A text already said by the check replaces the softened summary.
    EXPECT_EQ(make(Access::granted, Mode::checked(), verdict({noisy}), "Said by the check.", score(80, 0.12)).summary,
              "Said by the check.");

    // Score 74 grades below good and a noise share of 0.05 doesn't charge, so in both cases fair
    // is kept and the title stays the headline.
    for (const CallScore& s : {score(74, 0.12), score(80, 0.05)}) {
        const A kept = make(Access::granted, Mode::always(), verdict({noisy}), none, s);
        EXPECT_EQ(kept.level, VerdictLevel::fair) << s.value;
        EXPECT_EQ(kept.headline, "Some background noise");
    }
    EXPECT_EQ(make(Access::granted, Mode::always(), verdict({noisy})).level, VerdictLevel::fair) << "no score";
}

// Only the first letter is lowered, with its full Unicode mapping: Ö becomes ö and İ becomes i
// plus a combining dot. The rest, such as "NOISE", is left as it was.
TEST(Assessment, SoftenedHeadlineLowersTheFirstCharacterOnly) {
    for (const auto& [title, expected] : {std::pair{"Ölig background", "Good \u00B7 ölig background"},
                                          std::pair{"Échos NOISE", "Good \u00B7 échos NOISE"},
                                          std::pair{"\u0130stanbul hum", "Good \u00B7 i\u0307stanbul hum"}}) {
        const Verdict v = verdict({finding(Issue::noisy, VerdictLevel::fair, title)});
        EXPECT_EQ(make(Access::granted, Mode::always(), v, none, score(90, 0.1)).headline, expected);
    }
}

// Softening needs all three: a fair verdict, every finding charged (a noise share of 0.06 charges,
// 0.059 does not) and a score graded at least good. A poor verdict is never softened, and an empty
// verdict is good.
TEST(Assessment, ShownLevelSoftensOnlyAFairVerdictWhollyChargedByAGoodScore) {
    const Finding noisy = finding(Issue::noisy, VerdictLevel::fair, "n");
    const Finding typing = finding(Issue::typing, VerdictLevel::fair, "t");
    EXPECT_EQ(A::shownLevel(verdict({noisy}), score(75, 0.06)), VerdictLevel::good);
    EXPECT_EQ(A::shownLevel(verdict({noisy}), score(75, 0.059)), VerdictLevel::fair);
    EXPECT_EQ(A::shownLevel(verdict({noisy, typing}), score(90, 0.2)), VerdictLevel::fair) << "typing is not charged";
    const Finding poorNoise = finding(Issue::noisy, VerdictLevel::poor, "n");
    EXPECT_EQ(A::shownLevel(verdict({poorNoise}), score(95, 0.3)), VerdictLevel::poor);
    EXPECT_EQ(A::shownLevel(verdict({}), score(95, 0.3)), VerdictLevel::good);
}
