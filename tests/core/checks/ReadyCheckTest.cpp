/*
 * Checks ReadyCheck, a timed mic check fed one tick at a time through advance. Each tick passes a
 * verdict, meters, the time, and optionally a holding verdict and an issue set. The check starts
 * listening or silent and ends done. In listening it asks to talk after four seconds, counts down,
 * and ends after ten quiet seconds. After speech it asks for quiet until a 1.5-second pause is
 * measured, and it stops when the shown top finding is muted, noAccess or cutOut. The tests also
 * cover restart, finish, elapsed and isSilent.
 */
#include "core/checks/ReadyCheck.hpp"

#include "../diagnosis/DiagnosisFixtures.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>

using namespace talvane;

namespace {
using Need = ReadyCheck::Need;
using Phase = ReadyCheck::Phase;

// Using the issue's name as the title makes failing comparisons readable.
Finding finding(Issue issue, VerdictLevel level = VerdictLevel::poor) {
    return Finding(issue, level, std::string(name(issue)), "h");
}
// otherwise is the level the verdict carries when there are no findings.
Verdict verdict(std::vector<Finding> findings, VerdictLevel otherwise = VerdictLevel::speakToTest) {
    return Verdict::fromFindings(std::move(findings), otherwise);
}
// Nobody talking, no pauses measured yet.
Meters quiet() { return Meters{}; }
// Someone talking right now: enough speech in the totals to count as heard.
Meters talking() {
    // The fixture supplies enough speech in the totals, and isVoice marks the frame itself as
    // voice.
    Meters m = talvane::testing::speakingMeters();
    m.isVoice = true;
    return m;
}
Meters paused(double seconds) {
    Meters m = quiet();
    m.pauseSeconds = seconds;
    return m;
}
// Passed as the issue set so that no issue is left out of the tally.
const std::set<Issue> everything{allIssues.begin(), allIssues.end()};
} // namespace

TEST(ReadyCheck, AsksToTalkAfterFourSecondsCountsDownAndEndsAfterTenWithoutVoice) {
    ReadyCheck check(100, false);
    EXPECT_EQ(check.phase(), Phase::listening);
    EXPECT_EQ(check.need(103.9), std::nullopt);
    EXPECT_EQ(check.need(104), Need::talk);
    EXPECT_EQ(check.finishingIn(102.9), std::nullopt);
    // The countdown appears three seconds after the start. At 103 it shows 7, at 109.5 the
    // remaining half second rounds up to 1, and past the end it stays at 1.
    EXPECT_EQ(check.finishingIn(103), 7);
    EXPECT_EQ(check.finishingIn(109.5), 1);
    EXPECT_EQ(check.finishingIn(115), 1) << "never below one second";

    // Ticks every 0.05 s cover 100 to 109.95 without ending the check. The tick at 110 is ten
    // seconds after the start with no voice, and it ends the check.
    for (int k = 0; k < 200; ++k) check.advance(verdict({}), quiet(), 100 + k * 0.05);
    EXPECT_EQ(check.phase(), Phase::listening) << "9.95 s of quiet is not yet the end";
    check.advance(verdict({}), quiet(), 110);
    EXPECT_EQ(check.phase(), Phase::done);
    EXPECT_TRUE(check.endedBySilence());
    EXPECT_EQ(check.stoppedBy(), std::nullopt);
    EXPECT_EQ(check.need(111), std::nullopt);
    EXPECT_EQ(check.finishingIn(111), std::nullopt);
}

TEST(ReadyCheck, VoiceKeepsTheCheckGoingAndSpeechLeadsToTheQuietRequest) {
    ReadyCheck check(100, false);
    check.advance(verdict({}), quiet(), 105);
    Meters voice = quiet();
    voice.isVoice = true;
    // A voice frame without speech totals restarts the quiet clock but sets no heardAt. At 110
    // only two seconds have passed, and at 117.9 only 9.9.
    check.advance(verdict({}), voice, 108); // a voice frame, but not yet speech
    EXPECT_EQ(check.heardAt(), std::nullopt);
    EXPECT_EQ(check.finishingIn(110), std::nullopt) << "the quiet restarted at the last voice";
    check.advance(verdict({}), quiet(), 117.9);
    EXPECT_EQ(check.phase(), Phase::listening);

    check.advance(verdict({}, VerdictLevel::good), talking(), 120);
    EXPECT_EQ(check.heardAt(), 120);
    EXPECT_EQ(check.need(120), std::nullopt);
    EXPECT_EQ(check.need(124.9), std::nullopt);
    // The quiet request comes five seconds after speech was heard, at 120 plus 5.
    EXPECT_EQ(check.need(125), Need::quiet);
    check.advance(verdict({}), paused(1.49), 125.5);
    EXPECT_EQ(check.need(126), Need::quiet);
    // A pause of 1.49 s is not enough, while 1.5 s marks the background as measured, and that
    // stays set afterwards.
    check.advance(verdict({}), paused(1.5), 126);
    EXPECT_TRUE(check.noiseMeasured());
    EXPECT_EQ(check.need(126), std::nullopt);
    check.advance(verdict({}), paused(0), 126.5);
    EXPECT_TRUE(check.noiseMeasured()) << "latched";
}

TEST(ReadyCheck, SilentCheckNeverAsksAndNeverEndsByItself) {
    ReadyCheck check(100, true);
    EXPECT_EQ(check.phase(), Phase::silent);
    for (int k = 0; k < 1000; ++k) {
        const double now = 100 + k * 0.05;
        check.advance(verdict({}), quiet(), now);
        ASSERT_EQ(check.need(now), std::nullopt);
        ASSERT_EQ(check.finishingIn(now), std::nullopt);
    }
    EXPECT_EQ(check.phase(), Phase::silent);
    check.finish();
    EXPECT_EQ(check.phase(), Phase::done);
    EXPECT_FALSE(check.endedBySilence());
}

TEST(ReadyCheck, StopsOnlyWhenTheShownTopFindingSaysTheMicGivesNothing) {
    for (Issue stopper : {Issue::muted, Issue::noAccess, Issue::cutOut}) {
        SCOPED_TRACE(name(stopper));
        ReadyCheck check(100, false);
        check.advance(verdict({}), talking(), 100.5, nullptr, &everything);
        // The copy taken before the stopping tick lets the summaries prove that this tick is not
        // counted.
        const ReadyCheck before = check;
        check.advance(verdict({finding(stopper)}), talking(), 101, nullptr, &everything);
        EXPECT_EQ(check.phase(), Phase::done);
        EXPECT_EQ(check.stoppedBy(), finding(stopper));
        EXPECT_EQ(check.summary(), before.summary()) << "the stopping tick is not tallied";
    }
    // Behind a worse top finding it does not stop; deadSignal never stops it.
    ReadyCheck check(100, false);
    // Here clipping at poor is the top finding and muted at fair sits behind it. On the next tick
    // deadSignal alone is the top finding.
    check.advance(verdict({finding(Issue::clipping), finding(Issue::muted, VerdictLevel::fair)}), talking(), 101);
    check.advance(verdict({finding(Issue::deadSignal)}), talking(), 101.5);
    EXPECT_EQ(check.phase(), Phase::listening);
}

TEST(ReadyCheck, TalliesTheHoldingVerdictWhenGiven) {
    ReadyCheck check(100, false);
    const Verdict holding = verdict({finding(Issue::noAccess)});
    // The holding verdict feeds the tally, so shown reports noAccess. Stopping is judged only on
    // the first verdict, which is empty.
    for (int k = 0; k < 4; ++k) check.advance(verdict({}), talking(), 100 + k * 0.05, &holding, &everything);
    EXPECT_EQ(check.shown().top, finding(Issue::noAccess));
    EXPECT_EQ(check.phase(), Phase::listening) << "only the shown verdict stops the check";

    ReadyCheck plain(100, false);
    for (int k = 0; k < 4; ++k) plain.advance(verdict({}), talking(), 100 + k * 0.05, nullptr, &everything);
    // Without a holding verdict, the speech in the totals lifts the shown level to good instead of
    // speakToTest.
    EXPECT_EQ(plain.shown(), verdict({}, VerdictLevel::good));
}

TEST(ReadyCheck, RestartForgetsSpeechButKeepsTheMeasuredBackgroundAndDoneIsFinal) {
    ReadyCheck check(100, false);
    check.advance(verdict({}, VerdictLevel::good), talking(), 101);
    check.advance(verdict({}), paused(1.5), 106);
    ASSERT_TRUE(check.heardAt());
    ASSERT_TRUE(check.noiseMeasured());
    // Restart clears heardAt and the speech summary, but keeps noiseMeasured, startedAt and
    // voiceAt.
    check.restart();
    EXPECT_EQ(check.heardAt(), std::nullopt);
    EXPECT_FALSE(check.summary().heardSpeech());
    EXPECT_TRUE(check.noiseMeasured());
    EXPECT_EQ(check.need(106), Need::talk) << "started more than four seconds ago";
    EXPECT_EQ(check.startedAt(), 100);
    EXPECT_EQ(check.voiceAt(), 101);
    // The same old totals do not count as speech again.
    check.advance(verdict({}, VerdictLevel::good), talking(), 106.5);
    check.advance(verdict({}, VerdictLevel::good), talking(), 107);
    EXPECT_EQ(check.heardAt(), std::nullopt);

    check.finish();
    const ReadyCheck done = check;
    // A finished check ignores both restart and later ticks, so it still equals its copy.
    check.restart();
    check.advance(verdict({finding(Issue::muted)}), talking(), 108);
    EXPECT_EQ(check, done);
}

TEST(ReadyCheck, SilentWhenACallUsesTheCheckedMicOrOneThatCannotBeTold) {
    // B resolves to A and C to itself, while any other uid resolves to nothing.
    const std::map<std::string, std::string> behind{{"B", "A"}, {"C", "C"}};
    const ReadyCheck::Resolve resolve = [&](const std::string& uid) -> std::optional<std::string> {
        const auto it = behind.find(uid);
        return it == behind.end() ? std::nullopt : std::optional(it->second);
    };
    const auto call = [](std::vector<std::string> devices) {
        return InputUser{7, "CallApp", std::move(devices), std::nullopt};
    };
    // With no checked mic, any call makes the check silent. With A checked, a call is silent when
    // its device resolves to A or cannot be resolved. One matching call among several is enough,
    // and no calls means not silent.
    EXPECT_FALSE(ReadyCheck::isSilent(std::nullopt, {}, resolve));
    EXPECT_TRUE(ReadyCheck::isSilent(std::nullopt, {call({"C"})}, resolve));
    EXPECT_TRUE(ReadyCheck::isSilent("A", {call({"B"})}, resolve));
    EXPECT_FALSE(ReadyCheck::isSilent("A", {call({"C"})}, resolve));
    EXPECT_TRUE(ReadyCheck::isSilent("A", {call({"unknown"})}, resolve));
    EXPECT_TRUE(ReadyCheck::isSilent("A", {call({"C"}), call({"C", "B"})}, resolve));
    EXPECT_FALSE(ReadyCheck::isSilent("A", {}, resolve));
}

TEST(ReadyCheck, ElapsedWholeSecondsNeverNegative) {
    const ReadyCheck check(100, false);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Elapsed time is floored to whole seconds and clamped at zero, and NaN gives 0.
    EXPECT_EQ(check.elapsed(100), 0);
    EXPECT_EQ(check.elapsed(99), 0);
    EXPECT_EQ(check.elapsed(112.99), 12);
    EXPECT_EQ(check.elapsed(nan), 0);
    EXPECT_EQ(check.finishingIn(nan), std::nullopt);
}
