/*
 * Checks FixPlan::fix, which turns a finding, its context and the current input volume into an
 * optional Fix. It also checks FixPlan::limit, which gives the sentence shown when the volume can
 * move no further. Level issues get a volume step unless the volume sits at an end, and then get a
 * limit sentence instead. Other issues map to privacy settings, unmute, sound settings, switching
 * input, or nothing. The Fix labels and recheck flags are checked last.
 */
#include "core/checks/FixPlan.hpp"

#include <gtest/gtest.h>

using namespace talvane;

namespace {
DeviceFacts device(const std::string& uid, Transport transport, bool alive = true) {
    return DeviceFacts{uid, uid + " name", transport, 48000, 1, false, alive};
}
// The text arguments are fixed placeholders, because only the issue and level matter to the plan.
Finding finding(Issue issue, VerdictLevel level = VerdictLevel::poor) { return Finding(issue, level, "t", "h"); }
// The checked device is a live USB input called here, so any input switch must come from others.
Context context(std::vector<DeviceFacts> others = {}) {
    Context c;
    c.device = device("here", Transport::usb);
    c.otherInputs = std::move(others);
    return c;
}
} // namespace

TEST(FixPlan, VolumeFixAndLimitSentenceNeverBothAndStrictAtTheEnds) {
    struct Case {
        Issue issue;
        std::optional<float> volume;
        std::optional<Fix> fix;
        std::optional<std::string> limit;
    };
    const std::string atMax = "Input is at maximum: move closer to Desk Mic.";
    const std::string atMin = "Input is at minimum: move back from Desk Mic.";
    // Traced thresholds: raising is still offered at 0.985 but not at 0.99 or 1.0. Lowering is
    // still offered at 0.011 but not at 0.01 or 0.0. With no known volume there is neither a fix
    // nor a sentence.
    const Case cases[] = {
        {Issue::tooQuiet, 0.985f, Fix::volume(true), std::nullopt},
        {Issue::tooQuiet, 0.99f, std::nullopt, atMax},
        {Issue::tooQuiet, 1.0f, std::nullopt, atMax},
        {Issue::tooQuiet, 0.0f, Fix::volume(true), std::nullopt},
        {Issue::tooQuiet, std::nullopt, std::nullopt, std::nullopt},
        {Issue::tooLoud, 0.011f, Fix::volume(false), std::nullopt},
        {Issue::tooLoud, 0.01f, std::nullopt, atMin},
        {Issue::tooLoud, 0.0f, std::nullopt, atMin},
        {Issue::tooLoud, 1.0f, Fix::volume(false), std::nullopt},
        {Issue::clipping, 0.011f, Fix::volume(false), std::nullopt},
        {Issue::clipping, 0.01f, std::nullopt, atMin},
        {Issue::clipping, std::nullopt, std::nullopt, std::nullopt},
        // The limit sentences belong to the level issues only.
        {Issue::noisy, 1.0f, std::nullopt, std::nullopt},
        {Issue::muffled, 0.0f, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(c.issue)) + " at " + (c.volume ? std::to_string(*c.volume) : "none"));
        // Each row sets at most one of fix and limit, so passing both checks proves the two never
        // appear together.
        EXPECT_EQ(FixPlan::fix(finding(c.issue), context(), c.volume), c.fix);
        EXPECT_EQ(FixPlan::limit(finding(c.issue), "Desk Mic", c.volume), c.limit);
    }
}

TEST(FixPlan, RemedyOfEachIssue) {
    const auto builtIn = device("int", Transport::builtIn);
    const auto others = std::vector{device("bt", Transport::bluetooth), device("usb", Transport::usb), builtIn};
    EXPECT_EQ(FixPlan::fix(finding(Issue::noAccess), context(), 0.5f), Fix::openPrivacySettings());
    EXPECT_EQ(FixPlan::fix(finding(Issue::muted), context(), 0.5f), Fix::unmute());
    EXPECT_EQ(FixPlan::fix(finding(Issue::deadSignal), context(), 0.5f), Fix::openSoundSettings());
    // With bt, usb and built-in others, the built-in one is chosen, which is the same preference
    // otherInput shows. When the only other input is a dead usb mic, the plan falls back to
    // opening sound settings.
    EXPECT_EQ(FixPlan::fix(finding(Issue::narrowband), context(others), 0.5f), Fix::use(builtIn));
    EXPECT_EQ(FixPlan::fix(finding(Issue::narrowband), context({device("usb", Transport::usb, false)}), 0.5f),
              Fix::openSoundSettings());
    // These issues get no fix even though a usable built-in input is on offer.
    for (Issue issue : {Issue::muffled, Issue::echoey, Issue::boomy, Issue::typing, Issue::distraction, Issue::noisy,
                        Issue::hum, Issue::harsh}) {
        EXPECT_EQ(FixPlan::fix(finding(issue), context(others), 0.5f), std::nullopt) << name(issue);
    }
}

TEST(FixPlan, TheLevelIssuesAndNoOthersAreAnsweredWithAVolumeStep) {
    // isLevel names the issues an input-volume step answers: the plan must agree on every issue.
    const auto c = context({device("int", Transport::builtIn)});
    // A live built-in other is present, so the input-switching issues do get fixes here. The check
    // is only that volume-kind fixes line up exactly with isLevel.
    for (Issue issue : allIssues) {
        const auto fix = FixPlan::fix(finding(issue), c, 0.5f);
        EXPECT_EQ(fix && fix->kind == Fix::Kind::volume, isLevel(issue)) << name(issue);
    }
}

TEST(FixPlan, CutOutAndCallMicDependOnTheContext) {
    const auto gone = device("gone", Transport::builtIn);
    const auto usb = device("usb", Transport::usb);
    auto c = context({gone, usb});
    // Without a cut-out record nothing is offered, even though usb is available.
    EXPECT_EQ(FixPlan::fix(finding(Issue::cutOut), c, 0.5f), std::nullopt) << "no cut-out record";

    c.cutOut = CutOut{gone, CutOut::Reason::vanished, "CallApp", std::nullopt};
    EXPECT_EQ(FixPlan::fix(finding(Issue::cutOut), c, 0.5f), Fix::use(usb)) << "the vanished mic is never offered";
    c.otherInputs = {gone};
    EXPECT_EQ(FixPlan::fix(finding(Issue::cutOut), c, 0.5f), std::nullopt);
    c.otherInputs = {gone, usb};
    // Once nowUsing holds the display name of an available input, the plan offers nothing.
    c.cutOut->nowUsing = "usb name";
    EXPECT_EQ(FixPlan::fix(finding(Issue::cutOut), c, 0.5f), std::nullopt) << "the call already moved";
    // When the reason is notAlive and nowUsing is cleared, the plan sends the user to sound
    // settings rather than switching to usb.
    c.cutOut->reason = CutOut::Reason::notAlive;
    c.cutOut->nowUsing.reset();
    EXPECT_EQ(FixPlan::fix(finding(Issue::cutOut), c, 0.5f), Fix::openSoundSettings());

    auto m = context();
    EXPECT_EQ(FixPlan::fix(finding(Issue::callMic), m, 0.5f), std::nullopt);
    m.callMic = CallMicMismatch{"CallApp", "Headset", device("checked", Transport::usb)};
    // The fix comes from the mismatch record's device uid and name, even at fair level and with no
    // volume known.
    EXPECT_EQ(FixPlan::fix(finding(Issue::callMic, VerdictLevel::fair), m, std::nullopt),
              Fix::useInput("checked", "checked name"));
}

TEST(Fix, LabelsAndWhichOnesRecheck) {
    EXPECT_EQ(Fix::volume(true).label(), "Raise input");
    EXPECT_EQ(Fix::volume(false).label(), "Lower input");
    EXPECT_EQ(Fix::useInput("u", "USB Mic").label(), "Use USB Mic");
    EXPECT_EQ(Fix::openPrivacySettings().label(), "Open Privacy Settings");
    EXPECT_EQ(Fix::unmute().label(), "Unmute");
    EXPECT_EQ(Fix::openSoundSettings().label(), "Open Sound Settings");
    // Volume, input-switch and unmute fixes ask for a recheck, while the two settings fixes do
    // not.
    EXPECT_TRUE(Fix::volume(true).rechecks());
    EXPECT_TRUE(Fix::useInput("u", "n").rechecks());
    EXPECT_TRUE(Fix::unmute().rechecks());
    EXPECT_FALSE(Fix::openPrivacySettings().rechecks());
    EXPECT_FALSE(Fix::openSoundSettings().rechecks());
}
