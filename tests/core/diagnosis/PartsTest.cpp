/*
 * Exercises Parts, which turns a verdict, the measures (level, signal-to-noise ratio, sound range)
 * and the device into three ratings: voice, background and connection. Each rating takes its level
 * and word from the worst finding that belongs to its part. It takes its knob from the measures,
 * clamped into the range of that level, or from the finding alone when nothing was measured.
 * Parts::hold steadies knobs between successive rating lists. PartMeasures::of builds the measures
 * either from live meters or from a check summary.
 */
#include "core/diagnosis/Parts.hpp"

#include "DiagnosisFixtures.hpp"
#include "core/checks/CheckSummary.hpp"
#include "core/diagnosis/Hints.hpp"

#include <gtest/gtest.h>

namespace talvane {
namespace {

using L = VerdictLevel;

// A 48 kHz built-in mic serves as the device for every rating in this file.
const DeviceFacts builtIn = testing::mic(48000, Transport::builtIn, "MacBook Mic");
// A level of -25 dB, an SNR of 40 dB and full range: measures that rate every part good.
const PartMeasures clean{-25, 40, SoundRange::full};

// The hint's last sentence is the action, so tests can check that the action ends up in the part's
// sentence.
Finding raise(Issue issue, L level, std::string title = "Title") {
    return Finding(issue, level, std::move(title), "First. Do this.", "Do this.");
}

// The fallback is good, so the verdict level comes from the findings alone.
Verdict holding(std::vector<Finding> findings) { return Verdict::fromFindings(std::move(findings), L::good); }

PartRating rated(Part part, std::vector<Finding> findings, PartMeasures measures = clean) {
    return Parts::rate(part, holding(std::move(findings)), measures, builtIn);
}

TEST(Parts, CleanMeasuresWithoutFindingsRateEveryPartGood) {
    const auto ratings = Parts::rate(holding({}), clean, builtIn);
    const auto range = Hints::range(SoundRange::full, builtIn);
    const std::vector<PartRating> expected = {
        {Part::voice, L::good, 1.0f, "just right", std::nullopt, std::nullopt},
        {Part::background, L::good, 0.89f, "clean", "Clean voice, no noise.", std::nullopt},
        {Part::connection, L::good, 1.0f, range.word, range.sentence, std::nullopt},
    };
    ASSERT_EQ(ratings.size(), 3u);
    EXPECT_EQ(ratings[0], expected[0]);
    EXPECT_EQ(ratings[1].word, expected[1].word);
    EXPECT_EQ(ratings[1].sentence, expected[1].sentence);
    // The background knob comes from a curve, so it is compared loosely. 0.89 lies in good's
    // range, five segments, yet fills only one because background fills the other way.
    EXPECT_NEAR(*ratings[1].knob, 0.89f, 1e-6);
    EXPECT_EQ(ratings[1].filled(), 1);
    EXPECT_EQ(ratings[2], expected[2]);

    // Default measures hold nothing, so every part stays good with no knob and a not-yet word, and
    // no segments are drawn.
    const auto none = Parts::rate(holding({}), PartMeasures{}, builtIn);
    EXPECT_EQ(none[0], (PartRating{Part::voice, L::good, std::nullopt, "not heard yet", std::nullopt, std::nullopt}));
    EXPECT_EQ(none[1],
              (PartRating{Part::background, L::good, std::nullopt, "not measured yet", std::nullopt, std::nullopt}));
    EXPECT_EQ(none[2],
              (PartRating{Part::connection, L::good, std::nullopt, "not measured yet", std::nullopt, std::nullopt}));
    for (const auto& r : none) EXPECT_FALSE(r.segments());
}

TEST(Parts, KnobsFromMeasuresAndFindings) {
    // Worth noting in the cases: poor tooQuiet keeps its measured 0.198, two segments, but drops
    // to 0 without a level. The worse of two background findings sets the word, and with equal
    // levels typing is chosen. Muted and callMic findings leave the voice rating good.
    const struct {
        const char* what;
        Part part;
        std::vector<Finding> findings;
        PartMeasures measures;
        L level;
        std::optional<float> knob;
        std::optional<int> segments;
        std::string word;
    } cases[] = {
        {"quiet voice, no finding, clamped to good",
         Part::voice,
         {},
         {-45, 40, SoundRange::full},
         L::good,
         0.69f,
         5,
         "just right"},
        {"poor tooQuiet keeps the measured knob",
         Part::voice,
         {raise(Issue::tooQuiet, L::poor)},
         {-52, 40, SoundRange::full},
         L::poor,
         0.198f,
         2,
         "too quiet"},
        {"poor tooQuiet without a level",
         Part::voice,
         {raise(Issue::tooQuiet, L::poor)},
         {},
         L::poor,
         0.0f,
         1,
         "too quiet"},
        {"fair tooQuiet clamps into fair",
         Part::voice,
         {raise(Issue::tooQuiet, L::fair)},
         clean,
         L::fair,
         0.65f,
         4,
         "a bit quiet"},
        {"fair clipping is not measured",
         Part::voice,
         {raise(Issue::clipping, L::fair)},
         clean,
         L::fair,
         0.5f,
         4,
         "distorted"},
        {"poor echo", Part::background, {raise(Issue::echoey, L::poor)}, clean, L::poor, 0.0f, 1, "echo"},
        {"distraction outranks typing",
         Part::background,
         {raise(Issue::typing, L::fair), raise(Issue::distraction, L::poor)},
         clean,
         L::poor,
         0.0f,
         1,
         "sounds around you"},
        {"first of equal findings",
         Part::background,
         {raise(Issue::typing, L::fair), raise(Issue::distraction, L::fair)},
         clean,
         L::fair,
         0.5f,
         4,
         "typing"},
        {"poor narrowband on a wired mic",
         Part::connection,
         {raise(Issue::narrowband, L::poor)},
         clean,
         L::poor,
         0.31f,
         2,
         "phone quality"},
        {"fair narrowband",
         Part::connection,
         {raise(Issue::narrowband, L::fair)},
         {-25, 40, SoundRange::upTo8},
         L::fair,
         0.45f,
         3,
         "some detail lost"},
        {"hum on the connection", Part::connection, {raise(Issue::hum, L::fair)}, clean, L::fair, 0.5f, 4, "hum"},
        {"muted rates no part",
         Part::voice,
         {raise(Issue::muted, L::poor), raise(Issue::callMic, L::fair)},
         clean,
         L::good,
         1.0f,
         5,
         "just right"},
    };
    // Knobs come from curves, so when both are present they are compared to within 1e-3; otherwise
    // both must be absent.
    for (const auto& c : cases) {
        const PartRating r = rated(c.part, c.findings, c.measures);
        EXPECT_EQ(r.level, c.level) << c.what;
        if (c.knob && r.knob)
            EXPECT_NEAR(*r.knob, *c.knob, 1e-3) << c.what;
        else
            EXPECT_EQ(r.knob, c.knob) << c.what;
        EXPECT_EQ(r.segments(), c.segments) << c.what;
        EXPECT_EQ(r.word, c.word) << c.what;
        if (r.finding) {
            // When a finding drives the rating, its action is the sentence.
            EXPECT_EQ(r.sentence, r.finding->action) << c.what;
        }
    }
}

TEST(Parts, BackgroundWordsFollowTheFilledSegments) {
    // A fair noisy finding at 25 dB: the curve's 0.585 stays, four segments, two filled.
    const PartRating noisy = rated(Part::background, {raise(Issue::noisy, L::fair)}, {-25, 25, SoundRange::full});
    EXPECT_NEAR(*noisy.knob, 0.585f, 1e-6);
    EXPECT_EQ(noisy.filled(), 2);
    EXPECT_EQ(noisy.word, "some noise");
    // The sentence is a fixed opener for the noise band, followed by the finding's action.
    EXPECT_EQ(noisy.sentence, "A little noise around your voice. Do this.");
    // A poor one at 8 dB: the curve's 0.264 lights two segments, four filled.
    const PartRating buried = rated(Part::background, {raise(Issue::noisy, L::poor)}, {-25, 8, SoundRange::full});
    EXPECT_EQ(buried.filled(), 4);
    EXPECT_EQ(buried.word, "very noisy");
    // A poor noisy finding without a ratio sits at the bottom of the gauge: five filled.
    const PartRating unmeasured =
        rated(Part::background, {raise(Issue::noisy, L::poor, "Very Noisy background")}, PartMeasures{});
    EXPECT_EQ(unmeasured.filled(), 5);
    // With no ratio, nothing is measured to place the knob, so the gauge bottoms out and the word
    // takes the worst band.
    EXPECT_EQ(unmeasured.word, "full of noise");
    EXPECT_EQ(unmeasured.sentence, "Your voice is buried in noise. Do this.");
}

TEST(Parts, HoldKeepsTheKnobOnlyAtTheSameLevelNearTheBoundary) {
    const auto rating = [](Part part, L level, std::optional<float> knob) {
        return PartRating{part, level, knob, "w", std::nullopt, std::nullopt};
    };
    const struct {
        const char* what;
        PartRating previous;
        PartRating now;
        std::optional<float> knob;
    } cases[] = {
        {"fair across the boundary, near it", rating(Part::voice, L::fair, 0.52f), rating(Part::voice, L::fair, 0.49f),
         0.52f},
        {"fair across the boundary, far from it", rating(Part::voice, L::fair, 0.52f),
         rating(Part::voice, L::fair, 0.46f), 0.46f},
        {"poor near 0.165", rating(Part::voice, L::poor, 0.15f), rating(Part::voice, L::poor, 0.17f), 0.15f},
        {"same segments", rating(Part::voice, L::fair, 0.52f), rating(Part::voice, L::fair, 0.51f), 0.51f},
        {"level changed", rating(Part::voice, L::fair, 0.52f), rating(Part::voice, L::poor, 0.31f), 0.31f},
        {"another part", rating(Part::background, L::fair, 0.52f), rating(Part::voice, L::fair, 0.49f), 0.49f},
        {"no previous knob", rating(Part::voice, L::fair, std::nullopt), rating(Part::voice, L::fair, 0.49f), 0.49f},
    };
    // hold keeps the previous knob only when the part and level match, a previous knob exists, and
    // the new knob has just crossed a segment boundary. 0.52 to 0.49 crosses 0.5 by a little and
    // is held; 0.52 to 0.46 goes too far and is taken. 0.52 to 0.51 stays in the same segment and
    // passes through. The level is always the new one.
    for (const auto& c : cases) {
        const auto held = Parts::hold({c.now}, {c.previous});
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(held[0].knob, c.knob) << c.what;
        EXPECT_EQ(held[0].level, c.now.level) << c.what;
    }
}

TEST(Parts, MeasuresFromLiveMetersAndFromASummary) {
    Meters m = testing::speakingMeters();
    m.pauseSeconds = 1.4;
    // Under 1.5 s of pause only the level is reported; SNR and range are withheld. At 1.5 s both
    // appear, and the 16 kHz device caps the range at upTo8.
    EXPECT_EQ(PartMeasures::of(m, builtIn), (PartMeasures{-25, std::nullopt, std::nullopt}));
    m.pauseSeconds = 1.5;
    EXPECT_EQ(PartMeasures::of(m, testing::mic(16000)), (PartMeasures{-25, 45, SoundRange::upTo8}));
    Meters unheard;
    unheard.activeLevelDB = -25;
    unheard.snrDB = 40;
    unheard.pauseSeconds = 3;
    // Default meters with only level, SNR and pause filled in yield empty measures, so these three
    // fields alone are not enough.
    EXPECT_EQ(PartMeasures::of(unheard, builtIn), PartMeasures{});

    CheckSummary summary(false, false);
    const std::set<Issue> judged;
    Meters withPauses = testing::speakingMeters();
    withPauses.pauseNoiseDB = -65;
    // One observed tick, with a pause noise level set, gives the summary a level and an SNR to
    // report.
    summary.observe(holding({}), withPauses, &judged, &builtIn, true, std::nullopt);
    // Level and SNR are read from the summary; the range comes from the device, and 8 kHz means
    // phone.
    const PartMeasures fromSummary = PartMeasures::of(summary, testing::mic(8000));
    EXPECT_EQ(fromSummary.levelDB, -25.0f);
    EXPECT_EQ(fromSummary.snrDB, summary.snrDB());
    EXPECT_EQ(fromSummary.range, SoundRange::phone);
}

} // namespace
} // namespace talvane
