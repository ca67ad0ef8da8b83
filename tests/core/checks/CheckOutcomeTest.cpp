/*
 * Checks CheckOutcome, the result of a mic check on a named device, together with TakeTally, which
 * feeds verdicts and meters over one take into a CheckSummary and scores it. CheckOutcome supplies
 * short words for the result, a before/after sentence comparing two outcomes, and isEarlier, which
 * tells whether a check belongs to a mic other than the current one. outcome, takeFinding, mic and
 * speakingMeters come from TakeFixtures.
 */
#include "core/checks/CheckOutcome.hpp"

#include "TakeFixtures.hpp"
#include "core/checks/TakeTally.hpp"

#include <gtest/gtest.h>

using namespace talvane;
using namespace talvane::testing;

TEST(CheckOutcome, ShortWordsAndTheBeforeAfterSentence) {
    const auto quiet = outcome("Desk Mic", {.held = {takeFinding(Issue::tooQuiet, VerdictLevel::fair)}});
    EXPECT_EQ(quiet.finding, takeFinding(Issue::tooQuiet, VerdictLevel::fair));
    // The short words are the held finding's title.
    EXPECT_EQ(quiet.shortWords(), "tooQuiet title");

    const auto unheard = outcome("Desk Mic", {.voice = false});
    EXPECT_EQ(unheard.finding, std::nullopt);
    EXPECT_TRUE(unheard.heardNoVoice());
    EXPECT_EQ(unheard.shortWords(), "No voice heard");

    // Passing true as the third argument turns heardNoVoice off, and the words fall back to
    // "Clear".
    const auto silentHeard = outcome("Desk Mic", {.voice = false}, true);
    EXPECT_FALSE(silentHeard.heardNoVoice());
    EXPECT_EQ(silentHeard.shortWords(), "Clear");

    const auto clear = outcome("Desk Mic", {});
    // Device names appear in the second sentence, where the devices differ, and are left out of
    // the first, where both outcomes are on Desk Mic.
    EXPECT_EQ(CheckOutcome::compare(clear, clear), "Before: Clear. After: Clear.");
    EXPECT_EQ(CheckOutcome::compare(quiet, outcome("Headset", {})),
              "Before: tooQuiet title on Desk Mic. After: Clear on Headset.");
}

TEST(CheckOutcome, IsEarlierWhenTheCheckWasNotOfTheCurrentMic) {
    const auto none = std::nullopt;
    const struct {
        std::optional<std::string> checked, startedWith, current;
        bool earlier;
    } cases[] = {
        {"A", none, none, false}, {"A", "A", none, true},  {none, "A", none, false},
        {"B", "A", "A", false},   {"A", none, "A", false}, {"B", none, "A", true},
        {none, none, "A", true},  {"A", "B", "A", false},  {"C", "B", "A", true},
    };
    // Each row gives the checked mic, the mic the take started with, the current mic and the
    // expected answer. A failing row prints all three, with "-" for an absent one; for example,
    // checking C after starting on B while A is current is earlier.
    for (const auto& c : cases) {
        EXPECT_EQ(CheckOutcome::isEarlier(c.checked, c.startedWith, c.current), c.earlier)
            << c.checked.value_or("-") << " " << c.startedWith.value_or("-") << " " << c.current.value_or("-");
    }
}

// Ticks are 0.05 s apart, so 200 ticks cover 10 s. With pauses of 1.49 s the background stays
// unmeasured, so floor, steady noise and the noisy tally stay empty. One tick with a 1.5 s pause
// measures it at -60.
TEST(TakeTally, BackgroundCountsAsMeasuredFromOneAndAHalfSecondsOfPausesForGood) {
    const DeviceFacts device = mic();
    const std::set<Issue> judged(allIssues.begin(), allIssues.end());
    Meters m = speakingMeters();
    m.pauseNoiseDB = -60;
    m.pauseSeconds = 1.49;
    TakeTally tally(false);
    for (int i = 0; i < 200; ++i) tally.observe(Verdict::idle(), m, &judged, &device, i * 0.05);
    EXPECT_FALSE(tally.noiseMeasured());
    EXPECT_EQ(tally.summary().floorDB(), std::nullopt);
    EXPECT_EQ(tally.summary().steadyNoiseDB(), std::nullopt);
    EXPECT_EQ(tally.summary().tally(Issue::noisy), nullptr);

    m.pauseSeconds = 1.5;
    tally.observe(Verdict::idle(), m, &judged, &device, 10);
    m.pauseSeconds = 0;
    tally.observe(Verdict::idle(), m, &judged, &device, 10.05);
    EXPECT_TRUE(tally.noiseMeasured());
    EXPECT_EQ(tally.summary().steadyNoiseDB(), -60.0f);

    // restart keeps noiseMeasured, and the restarted summary equals a fresh CheckSummary(false,
    // true).
    tally.restart(false);
    EXPECT_TRUE(tally.noiseMeasured());
    EXPECT_EQ(tally.summary(), CheckSummary(false, true));
}

TEST(TakeTally, PartsOnlyWithAScoreAndNeverCarryTheirFindings) {
    const DeviceFacts device = mic();
    TakeTally tally(false);
    // Before any tick there is neither a score nor parts.
    EXPECT_EQ(tally.score(device), std::nullopt);
    EXPECT_EQ(tally.parts(device), std::nullopt);

    const std::set<Issue> judged(allIssues.begin(), allIssues.end());
    Meters m = speakingMeters();
    m.activeLevelDB = -45; // too quiet: the voice part has a finding to point at
    m.pauseNoiseDB = -80;
    m.pauseSeconds = 2;
    const Verdict quiet =
        Verdict::fromFindings({Finding(Issue::tooQuiet, VerdictLevel::poor, "Too quiet", "h")}, VerdictLevel::good);
    for (int i = 0; i < 200; ++i) tally.observe(quiet, m, &judged, &device, i * 0.05);
    ASSERT_TRUE(tally.score(device));
    const auto parts = tally.parts(device);
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), 3u);
    EXPECT_EQ(parts->front().level, VerdictLevel::poor);
    // Three parts are rated and the first is poor, yet no rating carries a finding.
    for (const PartRating& rating : *parts) EXPECT_EQ(rating.finding, std::nullopt) << name(rating.part);
}
