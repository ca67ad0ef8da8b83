/*
 * Tests VoiceTimeline's pure helpers and its live view. noiseLevel takes the level of the
 * background part only when that part's finding is noisy. The legend's background label and
 * opacity follow that level. The fixture feeds a LiveMeters through append and parts.set, then
 * drains the main queue, since the view only reflects the data after that. hintPixels renders the
 * view over black and counts greyish pixels to tell whether the hint text is drawn.
 */
#include "Talvane/views/VoiceTimeline.hpp"

#include "Talvane/views/ViewEnvironment.hpp"
#include "Talvane/views/WaveformView.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "tests/support/QtApp.hpp"

#include <QImage>
#include <gtest/gtest.h>

#include <cstdlib>

namespace talvane {
namespace {

// A background part line at the given level, with a finding only when an issue is passed.
PartLine background(VerdictLevel level, std::optional<Issue> issue) {
    PartLine line;
    line.rating.part = Part::background;
    line.rating.level = level;
    if (issue) {
        Finding f;
        f.issue = *issue;
        line.rating.finding = f;
    }
    return line;
}

TEST(VoiceTimelineTest, NoiseLevelComesOnlyFromANoisyBackground) {
    // A voice line with a noisy finding: the part, not the issue alone, decides whether it counts.
    PartLine voice = background(VerdictLevel::poor, Issue::noisy);
    voice.rating.part = Part::voice;
    const struct {
        const char* what;
        std::vector<PartLine> parts;
        VerdictLevel level;
    } cases[] = {
        {"no part lines", {}, VerdictLevel::good},
        {"background without a finding", {background(VerdictLevel::fair, std::nullopt)}, VerdictLevel::good},
        {"another finding", {background(VerdictLevel::poor, Issue::hum)}, VerdictLevel::good},
        {"noisy", {background(VerdictLevel::poor, Issue::noisy)}, VerdictLevel::poor},
        {"only the background part counts", {voice, background(VerdictLevel::fair, Issue::noisy)}, VerdictLevel::fair},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(VoiceTimeline::noiseLevel(c.parts), c.level);
    }
}

TEST(VoiceTimelineTest, LegendItems) {
    using S = TimelineLegend::Swatch;
    using Item = TimelineLegend::Item;
    // Good noise, no other sounds and no distortion give three items. The background swatch is at
    // 0.6 opacity, and the last flag is set only for the target.
    EXPECT_EQ((TimelineLegend{VerdictLevel::good, false, false}.items()),
              (std::vector<Item>{{S::voiceGradient, "Voice", 1, false},
                                 {S::background, "Background noise", 0.6, false},
                                 {S::target, "Target", 1, true}}));
    // Poor noise with both flags adds other sounds and distortion, and the background label turns
    // loud at full opacity.
    EXPECT_EQ((TimelineLegend{VerdictLevel::poor, true, true}.items()),
              (std::vector<Item>{{S::voiceGradient, "Voice", 1, false},
                                 {S::background, "Loud background noise", 1, false},
                                 {S::others, "Other sounds", 1, false},
                                 {S::target, "Target", 1, true},
                                 {S::distortion, "Distortion", 1, false}}));
    // Fair sits between the two, at 0.8 opacity with the "Some background noise" label.
    EXPECT_EQ(TimelineLegend{VerdictLevel::fair}.items()[1],
              (Item{S::background, "Some background noise", 0.8, false}));
}

struct WithApp {
    WithApp() { test::qtApp(); }
};

struct VoiceTimelineFixture : ::testing::Test, WithApp {
    // view is declared after root, so it is built with root as its parent and destroyed before
    // root deletes its children.
    LiveMeters live{Meters(), Timeline(), {}};
    QWidget root;
    VoiceTimeline view{live, &root};
};

TEST_F(VoiceTimelineFixture, FollowsMarksPartsAndReduceMotion) {
    view.resize(520, 151);
    // Before any tick the view shows its hint.
    EXPECT_TRUE(view.showsHint());
    TickStats tick;
    tick.speech = true;
    tick.voiceDB = -30;
    tick.clipped = true;
    live.append(tick);
    // The view takes the new tick only once the main queue is drained; until then it still shows
    // the hint.
    MainQueue::shared()->drain();
    EXPECT_FALSE(view.showsHint());
    // The clipped tick is passed on to the legend.
    EXPECT_TRUE(view.legend().clipped);

    live.parts.set({background(VerdictLevel::poor, Issue::noisy)});
    MainQueue::shared()->drain();
    EXPECT_EQ(view.legend().noise, VerdictLevel::poor);
    EXPECT_EQ(view.waveform()->noise, VerdictLevel::poor);

    ViewEnvironment::setReduceMotion(root, true);
    // refresh reads reduce motion from the environment and hands it to the waveform as still;
    // turning it off clears still again.
    view.refresh();
    EXPECT_TRUE(view.waveform()->still);
    ViewEnvironment::setReduceMotion(root, false);
    view.refresh();
    EXPECT_FALSE(view.waveform()->still);
}

// Light grey pixels in the middle of the waveform: the hint's letters, white
// at 60 % over the dark waveform. The waveform's own colours are tinted.
int hintPixels(QWidget& view) {
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    view.render(&image);
    // Scans the 17 rows around the waveform's middle across the middle half of the width, where
    // the hint's letters sit.
    const int mid = VoiceTimeline::waveformHeight / 2;
    int count = 0;
    for (int y = mid - 8; y <= mid + 8; ++y)
        for (int x = view.width() / 4; x < view.width() * 3 / 4; ++x) {
            const QColor c = image.pixelColor(x, y);
            // Counts a pixel as grey when red is above 110 and all three channels lie within 12 of
            // each other.
            if (c.red() > 110 && std::abs(c.red() - c.green()) < 12 && std::abs(c.green() - c.blue()) < 12) ++count;
        }
    return count;
}

TEST_F(VoiceTimelineFixture, TheHintShowsOverAnEmptyWaveform) {
    view.resize(520, 151);
    root.resize(520, 151);
    // Above 40 grey pixels counts as the hint being drawn; under 10 after a tick counts as gone,
    // and the gap leaves room for stray grey pixels.
    EXPECT_GT(hintPixels(view), 40);

    TickStats tick;
    tick.speech = true;
    tick.voiceDB = -30;
    live.append(tick);
    MainQueue::shared()->drain();
    ASSERT_FALSE(view.showsHint());
    EXPECT_LT(hintPixels(view), 10);
}

} // namespace
} // namespace talvane
