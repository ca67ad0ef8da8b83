/*
 * Tests TakeComparison, which looks at the finished checks of two different mics and either names
 * the one to use, with at most two reasons, or says why neither wins. Each take is built by the
 * fixture's outcome() from a Take of identical ticks. One test covers character(), which lists the
 * words that set one take apart from the other in tone, room and knocks.
 */
#include "core/checks/TakeComparison.hpp"

#include "TakeFixtures.hpp"

#include <gtest/gtest.h>

using namespace talvane;
using namespace talvane::testing;

namespace {
using R = TakeComparison::Result;
constexpr auto fair = VerdictLevel::fair;
constexpr auto poor = VerdictLevel::poor;
// The first take is always called Desk Mic and the second Headset, so a result index of 0 means
// Desk Mic and 1 means Headset.
std::optional<R> compare(const Take& a, const Take& b) {
    return TakeComparison::compare({outcome("Desk Mic", a), outcome("Headset", b)});
}
} // namespace

// A comparison needs exactly two outcomes from mics with different names. Two takes of Desk Mic
// are refused even when their findings differ.
TEST(TakeComparison, OnlyTwoTakesOfTwoMics) {
    const auto a = outcome("Desk Mic", {});
    EXPECT_EQ(TakeComparison::compare({a}), std::nullopt);
    EXPECT_EQ(TakeComparison::compare({a, outcome("Headset", {}), outcome("Laptop", {})}), std::nullopt);
    EXPECT_EQ(TakeComparison::compare({a, outcome("Desk Mic", {.held = {takeFinding(Issue::hum, poor)}})}),
              std::nullopt);
}

// If either take heard no voice, no index is given. The message names the silent mic, or both when
// both were silent.
TEST(TakeComparison, TakesWithoutVoiceAreCheckedAgain) {
    EXPECT_EQ(compare({.voice = false}, {.voice = false}),
              (R{std::nullopt, "Neither check heard a voice: talk while each one runs.", {}}));
    EXPECT_EQ(compare({}, {.voice = false}),
              (R{std::nullopt, "The check of Headset heard no voice: check it again while you talk.", {}}));
    EXPECT_EQ(compare({.voice = false}, {}),
              (R{std::nullopt, "The check of Desk Mic heard no voice: check it again while you talk.", {}}));
}

// The cases rank the takes first by their worst held level and then by how many findings they
// hold. Only then does a clear gap in pause noise count, where a lower pauseDB is better: a 5 dB
// gap is too small, a 6.5 dB gap is enough. The reasons name findings of the losing take, and in
// "fewer findings" the hum that both takes hold is left out. Tone findings such as boomy are never
// weighed, and echo counts only when the other take measured a decay.
TEST(TakeComparison, WinnerByWorstLevelThenCountThenClearMarginOfVoiceOverNoise) {
    const struct {
        const char* what;
        Take a, b;
        R result;
    } cases[] = {
        {"lower worst level",
         {},
         {.held = {takeFinding(Issue::tooQuiet, fair)}},
         {0, "Use Desk Mic.", {"Headset was too quiet."}}},
        {"same issue, milder",
         {.held = {takeFinding(Issue::hum, fair)}},
         {.held = {takeFinding(Issue::hum, poor)}},
         {0, "Use Desk Mic.", {"Headset had a hum."}}},
        {"level before count",
         {.held = {takeFinding(Issue::hum, poor)}},
         {.held = {takeFinding(Issue::typing, fair), takeFinding(Issue::tooQuiet, fair)}},
         {1, "Use Headset.", {"Desk Mic had a hum."}}},
        {"fewer findings",
         {.held = {takeFinding(Issue::typing, fair), takeFinding(Issue::hum, fair)}},
         {.held = {takeFinding(Issue::hum, fair)}},
         {1, "Use Headset.", {"Desk Mic picked up typing."}}},
        {"at most two reasons, the worst ones",
         {},
         {.held = {takeFinding(Issue::hum, fair), takeFinding(Issue::tooQuiet, fair),
                   takeFinding(Issue::typing, fair)}},
         {0, "Use Desk Mic.", {"Headset was too quiet.", "Headset picked up typing."}}},
        {"5 dB more background noise is no margin",
         {.pauseDB = -70},
         {.pauseDB = -65},
         {std::nullopt, "Both sound fine: use either.", {}}},
        {"6.5 dB is",
         {.pauseDB = -65},
         {.pauseDB = -71.5f},
         {1, "Use Headset.", {"Headset picks up less background noise."}}},
        {"tone findings are not weighed",
         {.held = {takeFinding(Issue::boomy, fair)}},
         {},
         {std::nullopt, "Neither is clearly better.", {}}},
        {"echo is weighed only against a take that measured it",
         {.held = {takeFinding(Issue::echoey, fair)}},
         {},
         {std::nullopt, "Neither is clearly better.", {}}},
        {"echo against a measured room",
         {.held = {takeFinding(Issue::echoey, fair)}},
         {.decay = 0.3},
         {1, "Use Headset.", {"Desk Mic echoed."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(compare(c.a, c.b), c.result);
    }
}

// x is always described against y. In these cases a word appears only when the gap is wide enough:
// lowDB -1 against -6 is, -3 against -6 is not. Any decay gap counts once both takes have one, and
// more knocks than the other take count. A held finding of the same kind mutes the word: boomy or
// muffled mutes "fuller", muffled or harsh mutes "brighter", and echoey mutes "echoes more". Words
// come in the order tone low, tone high, echo, knocks.
TEST(TakeComparison, CharacterDescribesToneRoomAndKnocksNextToTheOtherTake) {
    using Words = std::vector<std::string>;
    const auto words = [](const Take& x, const Take& y) {
        return TakeComparison::character(outcome("Desk Mic", x), outcome("Headset", y));
    };
    EXPECT_EQ(words({}, {}), Words{});
    EXPECT_EQ(words({.lowDB = -1}, {.lowDB = -6}), Words{"sounds fuller, a bit boomy"});
    EXPECT_EQ(words({.lowDB = -3}, {.lowDB = -6}), Words{});
    EXPECT_EQ(words({.held = {takeFinding(Issue::boomy, fair)}, .lowDB = -1}, {.lowDB = -6}), Words{});
    EXPECT_EQ(words({.held = {takeFinding(Issue::muffled, fair)}, .lowDB = -1, .highDB = 5}, {.lowDB = -6}), Words{});
    EXPECT_EQ(words({.highDB = 5}, {}), Words{"sounds brighter"});
    EXPECT_EQ(words({.held = {takeFinding(Issue::harsh, fair)}, .highDB = 5}, {}), Words{});
    EXPECT_EQ(words({.decay = 0.45}, {.decay = 0.44}), Words{"echoes more"});
    EXPECT_EQ(words({.decay = 0.45}, {}), Words{}) << "the other take has no reverberation time";
    EXPECT_EQ(words({.held = {takeFinding(Issue::echoey, fair)}, .decay = 0.45}, {.decay = 0.44}), Words{});
    EXPECT_EQ(words({.knocks = 2}, {.knocks = 1}), Words{"picks up knocks and touches"});
    EXPECT_EQ(words({.knocks = 2}, {.knocks = 2}), Words{});
    EXPECT_EQ(words({.lowDB = -1, .highDB = 5, .decay = 0.5, .knocks = 3}, {.lowDB = -6, .decay = 0.3}),
              (Words{"sounds fuller, a bit boomy", "sounds brighter", "echoes more", "picks up knocks and touches"}));
}
