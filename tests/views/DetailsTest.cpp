#include "Talvane/views/Details.hpp"

#include "../core/checks/TakeFixtures.hpp"
#include "QtApp.hpp"
#include "Talvane/views/BeforeAfter.hpp"
#include "Talvane/views/PartsView.hpp"

#include <gtest/gtest.h>

using namespace talvane;
using talvane::testing::Take;

namespace {
CallScore score(int value, std::vector<CallScore::Loss> losses = {}) {
    return {value, std::move(losses), std::nullopt};
}
} // namespace

TEST(DetailsNumbers, EachPresentValueGivesItsLineInOrder) {
    const DetailsNumbers all{-24.4f, -61.6f, 27.2f, 0.5, 0.62f, score(81)};
    EXPECT_EQ(all.lines(), (std::vector<std::string>{
                               "Voice: \u221224 dB (\u221238 dB to \u221212 dB is just right)",
                               "Background: \u221262 dB",
                               "Voice over background: 27 dB (under 30 dB is noisy)",
                               "Echo time: 0.50 s (0.45 s or more echoes)",
                               "Input volume in the system: 62 %",
                               "Call score 81 of 100 (Good)",
                           }));
    EXPECT_TRUE(DetailsNumbers{}.lines().empty());
    const DetailsNumbers some{std::nullopt, -120.0f, std::nullopt, std::nullopt, 0.0f, std::nullopt};
    EXPECT_EQ(some.lines(), (std::vector<std::string>{"Background: silent", "Input volume in the system: 0 %"}));
}

TEST(DetailsNumbers, CallScoreSentences) {
    EXPECT_EQ(callScoreSentence(score(90)), "Call score 90 of 100 (Excellent)");
    EXPECT_EQ(callScoreSentence(score(75)), "Call score 75 of 100 (Good)");
    EXPECT_EQ(callScoreSentence(score(60)), "Call score 60 of 100 (Fair)");
    EXPECT_EQ(callScoreSentence(score(59)), "Call score 59 of 100 (Poor)");
    const CallScore lossy = score(
        52, {{CallScore::Factor::noise, 0.3}, {CallScore::Factor::loudness, 0.25}, {CallScore::Factor::echo, 0.001}});
    EXPECT_EQ(callScoreSentence(lossy),
              "Call score 52 of 100 (Poor): Background noise \u221230 \u00b7 Loudness \u221218");
}

TEST(DetailsNumbers, TheCheckAndTheCheckBeforeTheFix) {
    const CheckOutcome heard = talvane::testing::outcome("USB", Take{.levelDB = -31});
    const DetailsNumbers numbers = checkNumbers(heard, score(70));
    EXPECT_EQ(numbers.levelDB, heard.summary.levelDB());
    EXPECT_EQ(numbers.inputVolume, 0.5f);
    EXPECT_EQ(numbers.score, score(70));
    EXPECT_EQ(beforeTheFix(heard), "Before the fix: voice \u221231 dB, input 50 %");

    CheckOutcome silent = talvane::testing::outcome("USB", Take{.voice = false});
    silent.inputVolume.reset();
    EXPECT_EQ(beforeTheFix(silent), "Before the fix: voice not heard");
}

TEST(BeforeAfter, RowsNameTheMicsOnlyWhenTheyDiffer) {
    const CheckOutcome quiet = talvane::testing::outcome(
        "USB", Take{.held = {talvane::testing::takeFinding(Issue::tooQuiet, VerdictLevel::poor)}, .levelDB = -42});
    const CheckOutcome fixed = talvane::testing::outcome("USB", Take{.levelDB = -25});
    const BeforeAfter::Row before = BeforeAfter::before(quiet, fixed);
    const BeforeAfter::Row after = BeforeAfter::after(quiet, fixed);
    EXPECT_EQ(before.word, "Before");
    EXPECT_EQ(before.result, quiet.shortWords());
    EXPECT_EQ(before.level, VerdictLevel::poor);
    EXPECT_EQ(after.word, "After");
    EXPECT_EQ(after.result, "Clear");
    EXPECT_EQ(after.level, VerdictLevel::good); // no finding: the good colour
    EXPECT_EQ(after.quality, 5);
    ASSERT_TRUE(before.quality);
    EXPECT_LE(*before.quality, 2);
    EXPECT_EQ(BeforeAfter::accessibleLabel(quiet, fixed), CheckOutcome::compare(quiet, fixed));

    const CheckOutcome other = talvane::testing::outcome("Headset", Take{.levelDB = -25});
    EXPECT_EQ(BeforeAfter::before(quiet, other).result, quiet.shortWords() + " on USB");
    EXPECT_EQ(BeforeAfter::after(quiet, other).result, "Clear on Headset");

    // No speech level: the row still shows, with whatever the rating gives for missing measures.
    const CheckOutcome unheard = talvane::testing::outcome("USB", Take{.voice = false});
    const BeforeAfter::Row none = BeforeAfter::after(quiet, unheard);
    EXPECT_EQ(none.result, "No voice heard");
    EXPECT_EQ(none.filled, BeforeAfter::voiceRating(unheard).filled());
}

TEST(BeforeAfter, TheBlockReadsAsTheComparisonAndShowsBothGauges) {
    talvane::test::qtApp();
    const CheckOutcome quiet = talvane::testing::outcome(
        "USB", Take{.held = {talvane::testing::takeFinding(Issue::tooQuiet, VerdictLevel::poor)}, .levelDB = -42});
    const CheckOutcome fixed = talvane::testing::outcome("USB", Take{.levelDB = -25});
    BeforeAfterView view(quiet, fixed);
    EXPECT_EQ(view.accessibleName().toStdString(), CheckOutcome::compare(quiet, fixed));
    int gauges = 0;
    for (QWidget* w : view.findChildren<QWidget*>()) {
        if (dynamic_cast<SegmentBar*>(w)) ++gauges;
    }
    EXPECT_EQ(gauges, 2);
}
