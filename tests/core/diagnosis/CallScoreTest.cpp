/*
 * Tests CallScore, which turns a call's measures into a value from 0 to 100 and a list of losses,
 * one per factor (loudness, noise, range, echo, distortion). The measures are the voice level, the
 * noise ratio, the sound range, the reverberation, the share of ticks each issue was held and a
 * floor loss per factor. Each factor's loss shrinks what the earlier ones left. The tests also
 * cover the "why" text, the grades, whether a score charges an issue, the stored JSON form and
 * computing a score from a CheckSummary.
 */
#include "core/diagnosis/CallScore.hpp"

#include "DiagnosisFixtures.hpp"
#include "core/checks/CheckSummary.hpp"
#include "platform/json/JsonWriter.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

namespace talvane {
namespace {

using Factor = CallScore::Factor;
using Grade = CallScore::Grade;
using nlohmann::json;

// The measures of a clean call, changed one at a time below.
struct Measures {
    // The voice level and the noise ratio are required; range and reverbSeconds may be missing.
    std::optional<float> levelDB = -25;
    std::optional<float> snrDB = 40;
    std::optional<SoundRange> range = SoundRange::full;
    std::optional<double> reverbSeconds = 0.2;
    // Maps each issue to the share of ticks it was held, from 0 to 1.
    std::map<Issue, double> held;
    // A minimum loss per factor. The cases show the factor's loss becoming the larger of this
    // floor and its measured loss.
    std::map<Factor, double> atLeast;

    std::optional<CallScore> score() const {
        return CallScore::compute(levelDB, snrDB, range, reverbSeconds, held, atLeast);
    }
};

// Gives 0 for a factor that isn't listed, which also covers losses too small to be listed.
double lossOf(const CallScore& score, Factor factor) {
    for (const auto& loss : score.losses)
        if (loss.factor == factor) return loss.share;
    return 0;
}

// The five issues of the zero map are the ones a computed score keeps a share for, even when it is
// 0.
TEST(CallScore, CleanMeasuresLoseNothing) {
    const auto score = Measures{}.score();
    ASSERT_TRUE(score);
    EXPECT_EQ(score->value, 100);
    EXPECT_TRUE(score->losses.empty());
    EXPECT_EQ(score->why(), "");
    EXPECT_EQ(score->lostWords(), std::nullopt);
    const std::map<Issue, double> zero{
        {Issue::clipping, 0}, {Issue::muffled, 0}, {Issue::harsh, 0}, {Issue::boomy, 0}, {Issue::hum, 0}};
    EXPECT_EQ(score->issueShares, zero);
}

// A missing voice level or noise ratio gives no score at all.
TEST(CallScore, NeedsAVoiceLevelAndABackgroundRatio) {
    Measures m;
    m.levelDB.reset();
    EXPECT_FALSE(m.score());
    m = Measures{};
    m.snrDB.reset();
    EXPECT_FALSE(m.score());
    // Range and reverberation may be missing.
    m = Measures{};
    m.range.reset();
    m.reverbSeconds.reset();
    EXPECT_EQ(m.score()->value, 100);
}

// Each case changes one measure, and the value is round(100 × (1 − share)), so 0.70 gives 30. The
// loudness curve clamps below -60 and also charges being too loud. A NaN noise ratio costs
// nothing. Huge reverb clamps at 0.35. Muffled and harsh held together combine as 1 − (1 − 0.2)(1
// − 0.12) = 0.296, giving 70.4 and so 70.
TEST(CallScore, EachFactorCostsItsCurveOrTableValue) {
    const struct {
        const char* what;
        void (*change)(Measures&);
        Factor factor;
        double share;
        int value;
    } cases[] = {
        {"level -60", [](Measures& m) { m.levelDB = -60; }, Factor::loudness, 0.70, 30},
        {"level -70 clamps", [](Measures& m) { m.levelDB = -70; }, Factor::loudness, 0.70, 30},
        {"level -35 between points", [](Measures& m) { m.levelDB = -35; }, Factor::loudness, 0.06, 94},
        {"level -9 too loud", [](Measures& m) { m.levelDB = -9; }, Factor::loudness, 0.16, 84},
        {"snr 15", [](Measures& m) { m.snrDB = 15; }, Factor::noise, 0.30, 70},
        {"snr NaN takes the last point", [](Measures& m) { m.snrDB = std::nanf(""); }, Factor::noise, 0, 100},
        {"phone range", [](Measures& m) { m.range = SoundRange::phone; }, Factor::range, 0.45, 55},
        {"upTo8 range", [](Measures& m) { m.range = SoundRange::upTo8; }, Factor::range, 0.12, 88},
        {"upTo12 range", [](Measures& m) { m.range = SoundRange::upTo12; }, Factor::range, 0.04, 96},
        {"reverb 0.9", [](Measures& m) { m.reverbSeconds = 0.9; }, Factor::echo, 0.35, 65},
        {"reverb huge", [](Measures& m) { m.reverbSeconds = 1e300; }, Factor::echo, 0.35, 65},
        {"echo held without reverb",
         [](Measures& m) {
             m.reverbSeconds.reset();
             m.held[Issue::echoey] = 0.35;
         },
         Factor::echo, 0.06, 94},
        {"clipping held half the time", [](Measures& m) { m.held[Issue::clipping] = 0.5; }, Factor::distortion, 0.5,
         50},
        {"clipping held a fifth of the time", [](Measures& m) { m.held[Issue::clipping] = 0.2; }, Factor::distortion, 0,
         100},
        {"muffled and harsh held throughout",
         [](Measures& m) {
             m.held[Issue::muffled] = 1;
             m.held[Issue::harsh] = 1;
         },
         Factor::distortion, 1 - 0.8 * 0.88, 70},
        {"hum held costs no noise", [](Measures& m) { m.held[Issue::hum] = 1; }, Factor::noise, 0, 100},
        {"a poor floor", [](Measures& m) { m.atLeast[Factor::range] = 0.4; }, Factor::range, 0.4, 60},
        {"a floor below the loss",
         [](Measures& m) {
             m.snrDB = 15;
             m.atLeast[Factor::noise] = 0.12;
         },
         Factor::noise, 0.30, 70},
    };
    for (const auto& c : cases) {
        Measures m;
        c.change(m);
        const auto score = m.score();
        ASSERT_TRUE(score) << c.what;
        EXPECT_NEAR(lossOf(*score, c.factor), c.share, 1e-6) << c.what;
        EXPECT_EQ(score->value, c.value) << c.what;
        // Only one measure changes per case, so at most one loss may be listed.
        EXPECT_LE(score->losses.size(), 1u) << c.what;
    }
}

// The clipping shares fit a linear ramp from 0 when held 0.2 of the time to 0.5 when held half the
// time: 0.25 gives 0.05 / 0.3 × 0.5 = 0.5 / 6. Any nonzero share charges its issue; harsh, held 0,
// is not charged.
TEST(CallScore, IssueSharesRampWithTheHeldShare) {
    Measures m;
    m.held[Issue::hum] = 0.5;
    m.held[Issue::boomy] = 0.4;
    m.held[Issue::clipping] = 0.25;
    const auto score = m.score();
    EXPECT_NEAR(score->issueShares->at(Issue::hum), 0.12, 1e-12);
    EXPECT_NEAR(score->issueShares->at(Issue::boomy), 0.08, 1e-12);
    EXPECT_NEAR(score->issueShares->at(Issue::clipping), 0.5 / 6, 1e-12);
    EXPECT_TRUE(score->charges(Issue::hum));
    EXPECT_TRUE(score->charges(Issue::boomy));
    EXPECT_TRUE(score->charges(Issue::clipping));
    EXPECT_FALSE(score->charges(Issue::harsh));
}

// Losses multiply: 90.6 × (1 − 0.005) ≈ 90.15, which rounds to 90, so the echo floor lowers the
// value. But a loss of exactly 0.005 isn't listed, while 0.0051 is.
TEST(CallScore, ALossOfExactlyTheLimitCountsInTheValueButIsNotListed) {
    Measures m;
    m.levelDB = -36.7f; // a loudness loss near 0.094: 90.6 before the small loss
    const auto without = m.score();
    m.atLeast[Factor::echo] = 0.005;
    const auto with = m.score();
    EXPECT_EQ(without->value, 91);
    EXPECT_EQ(with->value, 90);
    ASSERT_EQ(with->losses.size(), 1u);
    EXPECT_EQ(with->losses[0].factor, Factor::loudness);
    m.atLeast[Factor::echo] = 0.0051;
    EXPECT_EQ(m.score()->losses.size(), 2u);
}

// Echo's 0.4 leads. The equal 0.12 shares then follow the factor order loudness, noise, range,
// distortion, not the order they were set in.
TEST(CallScore, LossesAreListedLargestFirstAndEqualSharesInFactorOrder) {
    Measures m;
    for (Factor f : {Factor::distortion, Factor::echo, Factor::range, Factor::noise, Factor::loudness})
        m.atLeast[f] = 0.12;
    m.atLeast[Factor::echo] = 0.4;
    const auto score = m.score();
    std::vector<Factor> order;
    for (const auto& loss : score->losses) order.push_back(loss.factor);
    EXPECT_EQ(order,
              (std::vector<Factor>{Factor::echo, Factor::loudness, Factor::noise, Factor::range, Factor::distortion}));
}

TEST(CallScore, WhyTakesEachShareOfWhatIsLeft) {
    const auto text = [](std::vector<CallScore::Loss> losses) {
        return CallScore{50, std::move(losses), std::nullopt}.why();
    };
    // 20 of 100, then 0.12 of the 80 left: 9.6, rounded to 10.
    EXPECT_EQ(text({{Factor::noise, 0.2}, {Factor::loudness, 0.12}}),
              "Background noise \u221220 \u00b7 Loudness \u221210");
    // A loss worth no point is left out but still shrinks what is left: 0.5 of 0.6 is 0.
    EXPECT_EQ(text({{Factor::echo, 0.004}, {Factor::range, 0.5}}), "Sound range \u221250");
    // 99.4 leaves 0.6; half of that is 0.3, which rounds to 0, so noise is left out.
    EXPECT_EQ(text({{Factor::distortion, 0.994}, {Factor::noise, 0.5}}), "Distortion \u221299");
    // Stored shares can be anything: they count as 0 to 1.
    EXPECT_EQ(text({{Factor::noise, 7}, {Factor::echo, -3}, {Factor::range, 0.5}}), "Background noise \u2212100");
    EXPECT_EQ(text({{Factor::noise, 1e300}, {Factor::echo, std::numeric_limits<double>::quiet_NaN()}}),
              "Background noise \u2212100");
    EXPECT_EQ(text({}), "");
    // lostWords puts "Lost: " before the why text, and it is empty for a score with no losses.
    const CallScore score{80, {{Factor::noise, 0.2}}, std::nullopt};
    EXPECT_EQ(score.lostWords(), "Lost: Background noise \u221220");
}

// The grade thresholds are 90, 75 and 60; excellent and good both show as level good. A grade's
// name reads back to the same grade.
TEST(CallScore, GradesAtTheirThresholds) {
    const struct {
        int value;
        Grade grade;
        VerdictLevel level;
        const char* word;
    } cases[] = {
        {100, Grade::excellent, VerdictLevel::good, "Excellent"},
        {90, Grade::excellent, VerdictLevel::good, "Excellent"},
        {89, Grade::good, VerdictLevel::good, "Good"},
        {75, Grade::good, VerdictLevel::good, "Good"},
        {74, Grade::fair, VerdictLevel::fair, "Fair"},
        {60, Grade::fair, VerdictLevel::fair, "Fair"},
        {59, Grade::poor, VerdictLevel::poor, "Poor"},
        {-5, Grade::poor, VerdictLevel::poor, "Poor"},
    };
    for (const auto& c : cases) {
        const Grade g = CallScore{c.value, {}, std::nullopt}.grade();
        EXPECT_EQ(g, c.grade) << c.value;
        EXPECT_EQ(level(g), c.level) << c.value;
        EXPECT_EQ(word(g), c.word) << c.value;
        EXPECT_EQ(fromName<Grade>(name(g)), g);
    }
}

// A score read back from storage has no issueShares, so an issue is charged when its factor's loss
// is at least 0.06 and not when it is 0.059. Issues whose factor has no loss, or that have no
// factor, are not charged.
TEST(CallScore, ChargesAnIssueByItsShareOrElseByItsFactorsLoss) {
    const CallScore decoded{
        70, {{Factor::distortion, 0.2}, {Factor::noise, 0.06}, {Factor::echo, 0.059}}, std::nullopt};
    EXPECT_TRUE(decoded.charges(Issue::clipping));
    EXPECT_TRUE(decoded.charges(Issue::harsh));
    EXPECT_TRUE(decoded.charges(Issue::noisy));
    EXPECT_FALSE(decoded.charges(Issue::echoey));
    EXPECT_FALSE(decoded.charges(Issue::typing));
    EXPECT_FALSE(decoded.charges(Issue::tooQuiet));
    // A computed score: the issue's own share decides where it has one.
    CallScore computed = decoded;
    // An issue's own share decides when it has an entry, even 0.0. An issue with no entry, or an
    // empty map, falls back to its factor's loss.
    computed.issueShares = {{Issue::clipping, 0.0}, {Issue::harsh, 0.06}};
    EXPECT_FALSE(computed.charges(Issue::clipping));
    EXPECT_TRUE(computed.charges(Issue::harsh));
    EXPECT_TRUE(computed.charges(Issue::noisy)); // no entry: the noise loss decides
    computed.issueShares = std::map<Issue, double>{};
    EXPECT_TRUE(computed.charges(Issue::clipping)); // empty shares: the loss decides
}

// Keys are written in sorted order, so "losses" comes before "value".
TEST(CallScore, StoredFormIsByteExactAndReadsBack) {
    const auto decoded =
        CallScore::fromJSON(json::parse(R"({"value": 83, "losses": [{"factor": "noise", "share": 0.12}]})"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (CallScore{83, {{Factor::noise, 0.12}}, std::nullopt}));
    EXPECT_EQ(JsonWriter::write(decoded->toJSON()), R"({"losses":[{"factor":"noise","share":0.12}],"value":83})");

    // A computed score's shares are widened floats; they are stored as the float's text.
    Measures m;
    m.levelDB = -35;
    m.snrDB = 15;
    const auto computed = m.score();
    // 0.3 and 0.06 are written as the float's short text, not as the digits of the widened double.
    EXPECT_EQ(JsonWriter::write(computed->toJSON()),
              R"({"losses":[{"factor":"noise","share":0.3},{"factor":"loudness","share":0.06}],"value":66})");
    const auto back = CallScore::fromJSON(computed->toJSON());
    // issueShares is never stored, so the score read back differs from the computed one yet writes
    // the same text.
    EXPECT_NE(back, computed); // no issueShares after reading
    EXPECT_EQ(back->value, computed->value);
    EXPECT_EQ(JsonWriter::write(back->toJSON()), JsonWriter::write(computed->toJSON()));
    EXPECT_EQ(JsonWriter::write(CallScore{100, {}, std::nullopt}.toJSON()), R"({"losses":[],"value":100})");
}

TEST(CallScore, UnreadableStoredForms) {
    // A score can't be read if value or losses is missing, if value isn't an integer that fits, if
    // losses isn't an array, or if an entry has an unknown factor or a missing or non-number
    // share.
    for (const char* text : {
             R"({"losses":[]})",
             R"({"value":83})",
             R"({"value":"83","losses":[]})",
             R"({"value":83.5,"losses":[]})",
             R"({"value":99999999999,"losses":[]})",
             R"({"value":18446744073709551615,"losses":[]})",
             R"({"value":83,"losses":{}})",
             R"({"value":83,"losses":[{"factor":"hiss","share":0.1}]})",
             R"({"value":83,"losses":[{"factor":"noise"}]})",
             R"({"value":83,"losses":[{"factor":"noise","share":"0.1"}]})",
             R"({"value":83,"losses":[{"share":0.1}]})",
             R"({"value":83,"losses":[3]})",
             R"([83])",
         })
        EXPECT_FALSE(CallScore::fromJSON(json::parse(text))) << text;
    // Odd but readable: a share outside 0...1 is kept as stored.
    EXPECT_TRUE(CallScore::fromJSON(json::parse(R"({"value":-4,"losses":[{"factor":"echo","share":1e300}]})")));
}

// A summary of a clean call (-25 dB over a -70 dB room) whose verdicts held these findings in every tick.
CheckSummary summaryHolding(std::vector<Finding> held, int ticks = 4) {
    CheckSummary summary(false, false);
    Meters m = testing::speakingMeters();
    m.pauseNoiseDB = -70;
    const std::set<Issue> judged(allIssues.begin(), allIssues.end());
    const Verdict v = Verdict::fromFindings(std::move(held), VerdictLevel::good);
    for (int i = 0; i < ticks; ++i) summary.observe(v, m, &judged, nullptr, true, std::nullopt);
    return summary;
}

Finding held(Issue issue, VerdictLevel level) { return Finding(issue, level, "t", "h."); }

// Each held finding sets a floor on its factor: 0.12 for fair and 0.4 for poor. Clipping held
// throughout ramps to 0.5, above its poor floor. The hum share is raised to 0.4 while hum alone
// adds no noise loss, so the value is 100 × (1 − 0.4) = 60.
TEST(CallScore, FromASummaryFindingsSetFloorsAndHeldSharesRamp) {
    const DeviceFacts device = testing::mic();
    const struct {
        const char* what;
        std::vector<Finding> findings;
        Factor factor;
        double loss;
        std::optional<Issue> issue;
        double issueShare;
    } cases[] = {
        {"fair narrowband", {held(Issue::narrowband, VerdictLevel::fair)}, Factor::range, 0.12, {}, 0},
        {"poor narrowband", {held(Issue::narrowband, VerdictLevel::poor)}, Factor::range, 0.4, {}, 0},
        // Held throughout: clipping ramps to its full weight, above its floor.
        {"poor clipping", {held(Issue::clipping, VerdictLevel::poor)}, Factor::distortion, 0.5, Issue::clipping, 0.5},
        {"fair harsh", {held(Issue::harsh, VerdictLevel::fair)}, Factor::distortion, 0.12, Issue::harsh, 0.12},
        // The hum share is raised to the floor; the noise loss comes from the floor alone.
        {"poor hum", {held(Issue::hum, VerdictLevel::poor)}, Factor::noise, 0.4, Issue::hum, 0.4},
        {"fair tooQuiet", {held(Issue::tooQuiet, VerdictLevel::fair)}, Factor::loudness, 0.12, {}, 0},
        {"typing costs nothing", {held(Issue::typing, VerdictLevel::poor)}, Factor::noise, 0, {}, 0},
    };
    for (const auto& c : cases) {
        const auto score = CallScore::compute(summaryHolding(c.findings), device);
        ASSERT_TRUE(score) << c.what;
        EXPECT_NEAR(lossOf(*score, c.factor), c.loss, 1e-6) << c.what;
        if (c.issue) {
            EXPECT_NEAR(score->issueShares->at(*c.issue), c.issueShare, 1e-6) << c.what;
            EXPECT_TRUE(score->charges(*c.issue)) << c.what;
        }
    }
    const auto poorHum = CallScore::compute(summaryHolding({held(Issue::hum, VerdictLevel::poor)}), device);
    EXPECT_EQ(poorHum->value, 60);
    EXPECT_FALSE(poorHum->charges(Issue::typing));
    // Findings never add issue shares of their own.
    const auto quiet = CallScore::compute(summaryHolding({held(Issue::tooQuiet, VerdictLevel::poor)}), device);
    EXPECT_EQ(quiet->issueShares->count(Issue::tooQuiet), 0u);
    // A band-limited device caps the range whatever was measured.
    EXPECT_NEAR(lossOf(*CallScore::compute(summaryHolding({}), testing::mic(16000)), Factor::range), 0.12, 1e-6);
    // A summary that observed no tick gives no score.
    EXPECT_FALSE(CallScore::compute(CheckSummary(false, false), device));
}

// Names are lower case and fromName matches them exactly, so "Noise" is refused. Issues map to the
// factor that charges them; distraction maps to none.
TEST(CallScore, FactorNamesAndTitles) {
    const struct {
        Factor factor;
        const char* name;
        const char* title;
    } cases[] = {{Factor::loudness, "loudness", "Loudness"},
                 {Factor::noise, "noise", "Background noise"},
                 {Factor::range, "range", "Sound range"},
                 {Factor::echo, "echo", "Echo"},
                 {Factor::distortion, "distortion", "Distortion"}};
    for (const auto& c : cases) {
        EXPECT_EQ(name(c.factor), c.name);
        EXPECT_EQ(title(c.factor), c.title);
        EXPECT_EQ(fromName<Factor>(c.name), c.factor);
    }
    EXPECT_FALSE(fromName<Factor>("Noise"));
    EXPECT_EQ(CallScore::factor(Issue::hum), Factor::noise);
    EXPECT_EQ(CallScore::factor(Issue::narrowband), Factor::range);
    EXPECT_FALSE(CallScore::factor(Issue::distraction));
}

} // namespace
} // namespace talvane
