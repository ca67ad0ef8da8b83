/*
 * Tests the call-score wording and display. The non-widget parts are the ScoreWords thresholds,
 * recordIsStale, the detail line from MicRowContent::make, and rankMicRows picking a best mic. The
 * rest covers the texts, roll animation, caption layout and colours of the ScoreBadge and
 * ScoreChip widgets. Helpers build mics, scores, records, panel states and rows with fixed
 * defaults. Times are seconds from the reference date, told in UTC with the en_US locale so the
 * clock words are fixed strings. Widget tests call test::qtApp first.
 */
#include "Talvane/views/ScoreBadge.hpp"

#include "Talvane/views/SnapshotRender.hpp"
#include "Talvane/views/Theme.hpp"
#include "Talvane/views/ViewEnvironment.hpp"
#include "tests/support/QtApp.hpp"

#include <QImage>
#include <gtest/gtest.h>

using namespace talvane;

namespace {

// A UTC calendar and the en_US locale make "checked today at 12:00 PM" come out the same on any
// machine.
const Calendar utc{TimeZone::utc()};
const Locale us = Locale::named("en_US");

DeviceFacts mic(const std::string& uid, double rate = 48000, Transport transport = Transport::usb) {
    // The display name is the uid followed by " Mic", for example "usb Mic".
    return {uid, uid + " Mic", transport, rate, 1, false, true};
}

// A score with no lost factors.
CallScore score(int value) { return {value, {}, std::nullopt}; }

MicRecord record(std::optional<float> volume, double rate = 48000, std::optional<int> value = 80, double date = 0) {
    // Passing no value gives a record without a score.
    return {Date{date}, volume, rate, {}, value ? std::optional<CallScore>(score(*value)) : std::nullopt};
}

// The panel shows `shown` (the default input while idle) at `volume`.
PanelState showing(const DeviceFacts& shown, std::optional<float> volume) {
    // The shown mic is both the default input and the only input, as while idle.
    PanelState state;
    state.defaultInput = shown;
    state.inputs = {shown};
    state.inputVolume = volume;
    return state;
}

MicRowContent row(int value, double date, bool stale = false) {
    // Every row starts with best false, for rankMicRows to set.
    MicRowContent r{mic("m"), score(value), stale, false, "USB", Date{date}};
    return r;
}

std::vector<bool> bests(const std::vector<MicRowContent>& rows) {
    std::vector<bool> out;
    for (const auto& r : rows) out.push_back(r.best);
    return out;
}

constexpr double day = 86400;
// 12 hours after the reference date.
constexpr double noon = 12 * 3600; // of the reference day, in UTC

} // namespace

TEST(ScoreWords, ThresholdsGiveTheWordAndTheLevel) {
    struct Case {
        int value;
        const char* word;
        VerdictLevel level;
    };
    // The boundaries sit at 90, 75 and 60. Excellent and Good share the good level, so 89 and 90
    // differ only in the word.
    const Case cases[] = {{100, "Excellent", VerdictLevel::good}, {90, "Excellent", VerdictLevel::good},
                          {89, "Good", VerdictLevel::good},       {75, "Good", VerdictLevel::good},
                          {74, "Fair", VerdictLevel::fair},       {60, "Fair", VerdictLevel::fair},
                          {59, "Poor", VerdictLevel::poor},       {0, "Poor", VerdictLevel::poor}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ScoreWords::word(c.value), c.word);
        EXPECT_EQ(ScoreWords::level(c.value), c.level);
    }
}

TEST(RecordIsStale, TheShownMicByVolumeAndRateOtherMicsByRateAlone) {
    const DeviceFacts usb = mic("usb");
    struct Case {
        const char* what;
        std::optional<float> recorded, current;
        double deviceRate;
        bool stale;
    };
    // For the shown mic, moving the volume half a step (0.505) keeps the record current, but two
    // steps do not. A step of 0.01 between floats (0.50 to 0.51) counts even though the float
    // difference falls a hair under 0.01. A volume control appearing or vanishing makes the record
    // stale; having none on either side does not. A rate change does too.
    const Case cases[] = {
        {"same volume", 0.50f, 0.50f, 48000, false},
        {"half a step", 0.50f, 0.505f, 48000, false},
        {"two steps", 0.50f, 0.52f, 48000, true},
        {"one step, a hair under 0.01 in floats", 0.50f, 0.51f, 48000, true},
        {"the volume control went away", 0.50f, std::nullopt, 48000, true},
        {"a volume control appeared", std::nullopt, 0.50f, 48000, true},
        {"no volume either way", std::nullopt, std::nullopt, 48000, false},
        {"the rate changed", 0.50f, 0.50f, 44100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceFacts now = usb;
        // The record keeps 48000, so only the device's rate varies here.
        now.sampleRate = c.deviceRate;
        EXPECT_EQ(recordIsStale(record(c.recorded), now, showing(now, c.current)), c.stale);
    }
    // Another mic: the panel's volume is not its volume.
    const PanelState state = showing(usb, 0.9f);
    // For a mic other than the shown one, the panel's 0.9 is not compared with the recorded 0.2;
    // only its rate of 16000 against 48000 makes the record stale.
    EXPECT_FALSE(recordIsStale(record(0.2f), mic("other"), state));
    EXPECT_TRUE(recordIsStale(record(0.2f), mic("other", 16000), state));
}

TEST(MicRowContent, KindAndCheckedWords) {
    PanelState state = showing(mic("usb"), 0.5f);
    // A score of 82 checked at noon at volume 0.5, the same as the panel shows, so the row is not
    // stale.
    state.micRecords["usb"] = record(0.5f, 48000, 82, noon);
    // One hour later on the same day, which is why the detail says "today".
    const Date now{noon + 3600};
    const MicRowContent checked = MicRowContent::make(mic("usb"), state, now, utc, us);
    EXPECT_EQ(checked.detail, "USB · checked today at 12:00\u202fPM");
    EXPECT_EQ(checked.score, score(82));
    EXPECT_FALSE(checked.stale);
    EXPECT_EQ(checked.checkedAt, Date{noon});

    // The panel's volume moves from 0.5 to 0.7, away from the recorded volume.
    state.inputVolume = 0.7f;
    EXPECT_TRUE(MicRowContent::make(mic("usb"), state, now, utc, us).stale);

    struct Kind {
        Transport transport;
        const char* detail;
    };
    // A mic with no record shows its transport word followed by "not checked". Aggregate devices
    // share the word "Virtual", and continuity reads "iPhone".
    for (const Kind& k :
         {Kind{Transport::builtIn, "Built-in · not checked"}, Kind{Transport::bluetooth, "Bluetooth · not checked"},
          Kind{Transport::virtual_, "Virtual · not checked"}, Kind{Transport::aggregate, "Virtual · not checked"},
          Kind{Transport::continuity, "iPhone · not checked"}, Kind{Transport::other, "Other · not checked"}}) {
        const MicRowContent r = MicRowContent::make(mic("new", 48000, k.transport), state, now, utc, us);
        EXPECT_EQ(r.detail, k.detail);
        // Without a record there is no score, no staleness, no best mark and no check date.
        EXPECT_FALSE(r.score || r.stale || r.best || r.checkedAt);
    }
}

TEST(RankMicRows, OnlyAClearLeadOnTheLatestDayOfChecksIsBest) {
    struct Case {
        const char* what;
        std::vector<MicRowContent> rows;
        std::vector<bool> best;
    };
    std::vector<MicRowContent> undated = {row(95, noon), row(60, noon)};
    // The 60 row loses its date, leaving the 95 row with no dated rival.
    undated[1].checkedAt.reset();
    // Best needs a lead of at least 5 over the runner-up among dated, non-stale rows on the latest
    // day. For example, 80 against 75 wins but 79 against 75 does not. A row alone on its day is
    // not marked: 90 on the next day, and 95 with only an undated rival. In the last mixed case,
    // the 99 from the earlier day is ignored and 88 leads 70 by 18.
    const Case cases[] = {
        {"a lead of 4 is not enough", {row(79, noon), row(75, noon + 60)}, {false, false}},
        {"a lead of 5 is", {row(75, noon), row(80, noon + 60)}, {false, true}},
        {"only the latest day counts", {row(90, noon + day), row(60, noon)}, {false, false}},
        {"a stale row is never best nor runner-up",
         {row(95, noon, true), row(80, noon), row(78, noon)},
         {false, false, false}},
        {"a row without a date does not count", undated, {false, false}},
        {"a tie at the top", {row(85, noon), row(85, noon), row(50, noon)}, {false, false, false}},
        {"the latest day's top against its own runner-up",
         {row(70, noon + day), row(99, noon), row(88, noon + day)},
         {false, false, true}},
        {"no rows", {}, {}},
    };
    // Each case is copied because rankMicRows changes its rows in place.
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        rankMicRows(utc, c.rows);
        EXPECT_EQ(bests(c.rows), c.best);
    }
}

TEST(ScoreBadge, HelpAndAccessibleTexts) {
    const std::string sentence =
        "Call score: how well the other side hears and understands your voice on this mic, from a whole check, "
        "before the call app cleans the noise. Sounds around you, like typing, are not counted.";
    // With no score the help is only the sentence; the stale flag adds nothing there.
    EXPECT_EQ(ScoreBadge::helpText(std::nullopt, true).toStdString(), sentence);
    EXPECT_EQ(ScoreBadge::helpText(score(72), false).toStdString(), sentence + " 72 is Fair.");
    const CallScore lossy{64, {{CallScore::Factor::noise, 0.3}}, std::nullopt};
    // The noise factor of 0.3 shows as "Background noise −30", using a true minus sign (U+2212).
    // Being stale appends the advice to check again.
    EXPECT_EQ(ScoreBadge::helpText(lossy, true).toStdString(),
              sentence + " 64 is Fair. Lost: Background noise \u221230. Its check no longer describes the mic: "
                         "check it again.");
    EXPECT_EQ(ScoreBadge::accessibleText({score(88), "So far", false}), QStringLiteral("Call score 88, So far"));
    EXPECT_EQ(ScoreBadge::accessibleText({std::nullopt, "Not checked", true}),
              QStringLiteral("No call score: Not checked"));
}

TEST(ScoreBadge, ANewValueRollsOnTheBadgesOwnSpring) {
    test::qtApp();
    QWidget root;
    ScoreBadge badge(&root);
    badge.set({score(70), "Call score", false});
    // The first value is shown without rolling.
    EXPECT_NE(badge.roll().state(), QAbstractAnimation::Running); // the first value is simply shown
    badge.set({score(70), "Checked today", true});
    // A new caption on the same score does not roll.
    EXPECT_NE(badge.roll().state(), QAbstractAnimation::Running); // same value: no roll

    const Motion::Spring own = ScoreBadge::spring;
    EXPECT_GT(Motion::springSeconds(own), Motion::springSeconds()); // slower to settle than the shared spring
    badge.set({score(82), "Call score", false});
    EXPECT_EQ(badge.roll().state(), QAbstractAnimation::Running);
    // The duration is the spring's settling time in milliseconds, rounded.
    EXPECT_EQ(badge.roll().duration(), std::lround(Motion::springSeconds(own) * 1000));
    // The easing curve at a quarter of its progress matches the spring at a quarter of its time,
    // so the curve follows the badge's own spring.
    EXPECT_NEAR(badge.roll().easingCurve().valueForProgress(0.25), Motion::spring(Motion::springSeconds(own) / 4, own),
                1e-9);

    // Going from 82 to no score counts as a change and rolls.
    badge.set({std::nullopt, "Not checked", true}); // a missing score counts as a value
    EXPECT_EQ(badge.roll().state(), QAbstractAnimation::Running);
    // Reduce-motion is set on the root ancestor and still governs the badge, whose next roll lasts
    // 200 ms.
    ViewEnvironment::setReduceMotion(root, true);
    badge.set({score(60), "Call score", false});
    EXPECT_EQ(badge.roll().duration(), 200);
}

TEST(ScoreBadge, EveryCaptionFitsWholeInsideWithItsPadding) {
    test::qtApp();
    const auto image = [](const std::string& caption) {
        ScoreBadge badge;
        badge.set({score(83), caption, false});
        // Rendering on black makes any drawn pixel differ from the ground.
        QImage out(badge.size(), QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::black);
        badge.render(&out);
        return out;
    };
    // The badge with an empty caption is the reference for what the bottom rows look like with no
    // caption.
    const QImage bare = image("");
    for (const char* caption : {"So far", "Pause to finish the score", "Measuring", "Call score", "Not checked",
                                "Today 11:32 AM", "Yesterday 11:32 AM", "Dec 14, 11:32 AM", "Sep 30, 12:59 PM"}) {
        SCOPED_TRACE(caption);
        const ScoreBadge::Layout l = ScoreBadge::arrange(caption);
        EXPECT_TRUE(l.complete);
        EXPECT_EQ(l.height, ScoreBadge::height); // the header keeps its height
        // The caption's bottom stays at least 4 pixels above the badge's bottom edge.
        EXPECT_LE(l.captionTop + l.captionHeight, l.height - 4);
        // Nothing of the caption reaches the last rows of the badge.
        const QImage drawn = image(caption);
        ASSERT_EQ(drawn.size(), QSize(static_cast<int>(l.width), static_cast<int>(l.height)));
        // A wider badge cannot be compared pixel for pixel with the reference, so only the size
        // check applies to it.
        if (drawn.size() != bare.size()) continue;
        // The bottom five rows, 12 pixels in from each side, must match the reference exactly.
        for (int y = drawn.height() - 5; y < drawn.height(); ++y)
            for (int x = 12; x < drawn.width() - 12; ++x)
                ASSERT_EQ(drawn.pixel(x, y), bare.pixel(x, y)) << x << "," << y;
    }
    // Only the long quiet-phase caption asks for a wider badge, never a cut one.
    EXPECT_EQ(ScoreBadge::arrange("Call score").width, ScoreBadge::width);
}

TEST(ScoreChip, TakesTheLevelColourOfItsScoreOnItsCapsule) {
    test::qtApp();
    struct Case {
        int value;
        bool stale;
        VerdictLevel level;
    };
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        for (const Case& c : {Case{91, false, VerdictLevel::good}, Case{70, false, VerdictLevel::fair},
                              Case{40, false, VerdictLevel::poor}, Case{91, true, VerdictLevel::idle}}) {
            SCOPED_TRACE(testing::Message() << c.value << (c.stale ? " stale" : "")
                                            << (appearance == Appearance::dark ? " dark" : " light"));
            ScoreChip chip;
            chip.set(score(c.value), c.stale);
            chip.resize(chip.sizeHint());
            // A stale chip uses the secondary label colour instead of a level colour.
            const QColor expected =
                c.stale ? Theme::secondaryLabel(appearance) : Theme::levelColor(c.level, appearance);
            EXPECT_EQ(ScoreChip::color(c.value, c.stale, appearance), expected);
            // Rendered at scale 1, so widget coordinates map directly to image pixels once offset
            // by the margin.
            const auto image = Snapshots::render(chip, appearance, 1);
            ASSERT_TRUE(image);
            // Left of the number, inside the capsule: the colour at 0.14 over the ground.
            const QColor ground = Snapshots::groundColor(appearance);
            // The sample point lies 8 pixels inside the capsule, at mid height, left of the
            // number.
            const QColor sampled = image->pixelColor(Snapshots::margin + 8, Snapshots::margin + chip.height() / 2);
            // The fill is the colour at 0.14 times its own alpha, blended over the ground as
            // ground·(1−a) + colour·a, within 0.02 per channel.
            const double a = 0.14 * expected.alphaF();
            EXPECT_NEAR(sampled.redF(), ground.redF() * (1 - a) + expected.redF() * a, 0.02);
            EXPECT_NEAR(sampled.greenF(), ground.greenF() * (1 - a) + expected.greenF() * a, 0.02);
            EXPECT_NEAR(sampled.blueF(), ground.blueF() * (1 - a) + expected.blueF() * a, 0.02);
        }
    }
    ScoreChip none;
    none.set(std::nullopt, false);
    // A chip with no score asks for no space.
    EXPECT_TRUE(none.sizeHint().isEmpty());
    EXPECT_EQ(ScoreChip::helpText(77, false), QStringLiteral("Call score: Good"));
    // When stale, the help text drops the level word and asks for a new check.
    EXPECT_EQ(ScoreChip::helpText(77, true), QStringLiteral("Its check no longer describes the mic: check again"));
}
