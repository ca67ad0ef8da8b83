/*
 * Checks three small stateful rules for what the user is shown about a verdict. IconHold keeps a
 * fair or poor icon on show for three seconds. BubbleRule decides on each update whether to show,
 * keep or hide one bubble, and remembers the issues already notified or snoozed in the current
 * call. NotificationGate admits a poor top finding once per call. BubbleRule and NotificationGate
 * forget their per-call sets on endCall. The helpers build findings titled by the issue name and
 * verdicts from a list of findings.
 */
#include "core/checks/BubbleRule.hpp"
#include "core/checks/IconHold.hpp"
#include "core/checks/NotificationGate.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace talvane;

namespace {
using Kind = BubbleRule::Action::Kind;
constexpr auto poor = VerdictLevel::poor;
constexpr auto fair = VerdictLevel::fair;

Finding finding(Issue issue, VerdictLevel level) { return Finding(issue, level, std::string(name(issue)), "h"); }
Verdict verdict(std::vector<Finding> findings) {
    return Verdict::fromFindings(std::move(findings), VerdictLevel::good);
}
} // namespace

// Showing poor at 10 sets until = 10 + 3 = 13. Until then, a later good shows the held entry,
// demoted to fair, with 13 as its third member; at exactly 13 the new level shows and the hold
// clears. A newer fair at 12 is shown itself and restarts the hold to 15. Idle and speakToTest end
// the hold at once. Every comparison with NaN is false, so a NaN time never falls inside a hold,
// and a hold started at NaN never holds.
TEST(IconHold, HoldsFairOrPoorForThreeSecondsEndingStrictlyAtUntil) {
    using S = IconHold::Shown;
    IconHold hold;
    EXPECT_EQ(hold.show(poor, "A", 10), (S{poor, "A", std::nullopt}));
    EXPECT_EQ(hold.held->until, 13);
    EXPECT_EQ(hold.show(VerdictLevel::good, "B", 11), (S{fair, "A", 13})) << "a held poor shows as fair";
    EXPECT_EQ(hold.show(VerdictLevel::good, "B", 12.999), (S{fair, "A", 13}));
    EXPECT_EQ(hold.show(VerdictLevel::good, "B", 13), (S{VerdictLevel::good, "B", std::nullopt}));
    EXPECT_EQ(hold.held, std::nullopt);

    hold.show(poor, "A", 10);
    EXPECT_EQ(hold.show(fair, "C", 12), (S{fair, "C", std::nullopt})) << "a newer fair restarts the hold";
    EXPECT_EQ(hold.held->until, 15);
    EXPECT_EQ(hold.show(VerdictLevel::idle, std::nullopt, 12.5), (S{VerdictLevel::idle, std::nullopt, std::nullopt}));
    EXPECT_EQ(hold.held, std::nullopt) << "idle ends the hold at once";

    hold.show(poor, "A", 10);
    EXPECT_EQ(hold.show(VerdictLevel::speakToTest, "S", 11).level, VerdictLevel::speakToTest);
    EXPECT_EQ(hold.held, std::nullopt);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    hold.show(poor, "A", 10);
    EXPECT_EQ(hold.show(VerdictLevel::good, "B", nan).level, VerdictLevel::good) << "NaN never falls in the hold";
    hold.show(poor, "A", nan);
    EXPECT_EQ(hold.show(VerdictLevel::good, "B", 11).level, VerdictLevel::good) << "a NaN hold never holds";
}

// The first update shows only the first poor finding, tooQuiet, and records it in notified. When
// tooQuiet eases to fair, one update hides its bubble and the next shows noisy, so a hide and a
// show never come in one update. After closed() clears shown, both issues are already notified, so
// nothing pops up until endCall clears the set.
TEST(BubbleRule, OneBubbleAtATimeAndEachIssueOncePerCall) {
    BubbleRule rule;
    const auto bothPoor = verdict({finding(Issue::tooQuiet, poor), finding(Issue::noisy, poor)});
    EXPECT_EQ(rule.update(bothPoor, false), BubbleRule::Action::show(finding(Issue::tooQuiet, poor)));
    EXPECT_EQ(rule.notified, std::set{Issue::tooQuiet});
    EXPECT_EQ(rule.update(bothPoor, false).kind, Kind::keep) << "still poor: the bubble stays";

    const auto quietEased = verdict({finding(Issue::tooQuiet, fair), finding(Issue::noisy, poor)});
    EXPECT_EQ(rule.update(quietEased, false).kind, Kind::hide);
    EXPECT_EQ(rule.update(quietEased, false), BubbleRule::Action::show(finding(Issue::noisy, poor)));
    rule.closed();
    EXPECT_EQ(rule.update(bothPoor, false).kind, Kind::keep) << "both already popped up this call";
    EXPECT_EQ(rule.shown, std::nullopt);

    rule.endCall();
    EXPECT_EQ(rule.update(bothPoor, false).kind, Kind::show) << "a new call starts afresh";
}

// The bubble hides when its issue leaves the verdict, or when the second argument, the open panel,
// is true.
TEST(BubbleRule, BubbleGoesWhenTheIssueGoesOrThePanelOpens) {
    BubbleRule rule;
    rule.update(verdict({finding(Issue::noisy, poor)}), false);
    EXPECT_EQ(rule.update(verdict({}), false).kind, Kind::hide);

    rule.endCall();
    rule.update(verdict({finding(Issue::noisy, poor)}), false);
    EXPECT_EQ(rule.update(verdict({finding(Issue::noisy, poor)}), true).kind, Kind::hide);
    EXPECT_EQ(rule.shown, std::nullopt);

    // Seen in the open panel: nothing pops up once it closes.
    rule.endCall();
    // With the panel open, the poor findings are marked notified without showing, while the fair
    // hum is not marked, so closing the panel brings no pop-up.
    const auto two = verdict({finding(Issue::tooQuiet, poor), finding(Issue::noisy, poor), finding(Issue::hum, fair)});
    EXPECT_EQ(rule.update(two, true).kind, Kind::keep);
    EXPECT_EQ(rule.notified, (std::set{Issue::tooQuiet, Issue::noisy}));
    EXPECT_EQ(rule.update(two, false).kind, Kind::keep);
}

// callMic pops up at fair, unlike the other issues. It is kept while listed and hidden once it
// drops out, even though the fair noisy finding remains.
TEST(BubbleRule, CallMicPopsAtAnyLevelAndStaysWhileListed) {
    BubbleRule rule;
    const auto mismatch = verdict({finding(Issue::noisy, fair), finding(Issue::callMic, fair)});
    EXPECT_EQ(rule.update(mismatch, false), BubbleRule::Action::show(finding(Issue::callMic, fair)));
    EXPECT_EQ(rule.update(mismatch, false).kind, Kind::keep);
    EXPECT_EQ(rule.update(verdict({finding(Issue::noisy, fair)}), false).kind, Kind::hide);
}

// notRight clears the shown bubble in every case. Only noisy and callMic are snoozed; muted,
// noAccess, cutOut and deadSignal are not. Either way the next update neither hides nor shows, and
// endCall empties snoozed so the issue pops up again.
TEST(BubbleRule, NotRightSnoozesAllButTheBrokenFour) {
    for (const auto& [issue, snoozes] :
         {std::pair{Issue::noisy, true}, std::pair{Issue::muted, false}, std::pair{Issue::noAccess, false},
          std::pair{Issue::cutOut, false}, std::pair{Issue::deadSignal, false}, std::pair{Issue::callMic, true}}) {
        SCOPED_TRACE(name(issue));
        BubbleRule rule;
        const auto v = verdict({finding(issue, poor)});
        ASSERT_EQ(rule.update(v, false).kind, Kind::show);
        rule.notRight();
        EXPECT_EQ(rule.shown, std::nullopt);
        EXPECT_EQ(rule.snoozed.contains(issue), snoozes);
        EXPECT_EQ(rule.update(v, false).kind, Kind::keep) << "no hide for a bubble already gone, and no new pop";
        rule.endCall();
        EXPECT_TRUE(rule.snoozed.empty());
        EXPECT_EQ(rule.update(v, false).kind, Kind::show);
    }
}

// admit returns the top finding when it is poor and not yet admitted this call. A fair or empty
// verdict admits nothing. A later verdict whose top finding is poor noisy is admitted, because
// noisy was never recorded while it sat behind tooQuiet.
TEST(NotificationGate, OncePerPoorTopIssuePerCall) {
    NotificationGate gate;
    const auto quiet = verdict({finding(Issue::tooQuiet, poor), finding(Issue::noisy, poor)});
    EXPECT_EQ(gate.admit(quiet), finding(Issue::tooQuiet, poor));
    EXPECT_EQ(gate.admit(quiet), std::nullopt);
    EXPECT_FALSE(gate.notified.contains(Issue::noisy)) << "only the top finding is looked at";
    EXPECT_EQ(gate.admit(verdict({finding(Issue::noisy, fair)})), std::nullopt);
    EXPECT_EQ(gate.admit(verdict({})), std::nullopt);
    EXPECT_EQ(gate.admit(verdict({finding(Issue::noisy, poor)})), finding(Issue::noisy, poor));
    gate.endCall();
    EXPECT_EQ(gate.admit(quiet), finding(Issue::tooQuiet, poor));
}
