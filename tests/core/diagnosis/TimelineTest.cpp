/*
 * Checks Timeline, which turns per-tick stats into drawable columns while tracking a background
 * level across ticks. It keeps only the newest hundred columns and can be reset to its default
 * state.
 */
#include "core/diagnosis/Timeline.hpp"

#include <gtest/gtest.h>

namespace talvane {
namespace {

// Only the given fields are set; the rest keep their TickStats defaults.
TickStats tick(std::optional<float> rest, std::optional<float> voice = std::nullopt, bool speech = false,
               bool clipped = false) {
    TickStats t;
    t.restDB = rest;
    t.voiceDB = voice;
    t.speech = speech;
    t.clipped = clipped;
    return t;
}

TEST(Timeline, OtherSoundsStandOutFromTheBackgroundOrTheVoice) {
    const struct {
        const char* what;
        std::optional<float> background; // before the tick, seeded by a quiet tick
        TickStats tick;
        TimelineColumn column;
    } cases[] = {
        {"first rest level seeds",
         std::nullopt,
         tick(-50, std::nullopt, false, true),
         {std::nullopt, std::nullopt, -50, true}},
        {"rises by half a dB", -50, tick(-40), {std::nullopt, -40, -49.5f, false}},
        {"6 dB above is not above", -50, tick(-44), {std::nullopt, std::nullopt, -49.5f, false}},
        {"speech raises the bar", -50, tick(-40, -20, true), {-20, std::nullopt, -50, false}},
        {"loud rest over speech", -50, tick(-30, -20, true), {-20, -30, -50, false}},
        {"falls at once", -50, tick(-60), {std::nullopt, std::nullopt, -60, false}},
        {"voice without speech is not drawn", -50, tick(-50, -20, false), {std::nullopt, std::nullopt, -50, false}},
        {"no rest level", -50, tick(std::nullopt, -20, true), {-20, std::nullopt, -50, false}},
        {"no rest level yet", std::nullopt, tick(std::nullopt), {std::nullopt, std::nullopt, std::nullopt, false}},
    };
    // The background follows a falling rest level at once but rises only half a dB per tick: -50
    // then a rest of -40 gives -49.5. A rest sound must stand more than 6 dB above the background
    // to be drawn. With speech the bar is higher, so -40 under a -20 voice is hidden while -30
    // shows. The background holds still during speech. A voice is drawn only when speech is set.
    for (const auto& c : cases) {
        Timeline t;
        if (c.background) t.append(tick(*c.background));
        EXPECT_EQ(t.append(c.tick), c.column) << c.what;
        EXPECT_EQ(t.columns.back(), c.column) << c.what;
        EXPECT_EQ(t.backgroundDB, c.column.backgroundDB) << c.what;
    }
}

TEST(Timeline, KeepsTheNewestHundredColumnsAndClears) {
    Timeline t;
    EXPECT_EQ(t.capacity(), 100);
    // 101 ticks with voices 0 down to -100. The first is dropped, so the front holds -1, while
    // appended still counts all 101.
    for (int i = 0; i < 101; ++i) t.append(tick(std::nullopt, static_cast<float>(-i), true));
    EXPECT_EQ(t.appended, 101);
    EXPECT_EQ(t.columns.size(), 100);
    EXPECT_EQ(t.columns.front().voiceDB, -1.0f);
    EXPECT_EQ(t.columns.back().voiceDB, -100.0f);
    t.append(tick(-50));
    t.clear();
    // clear returns to the default state, so the next rest level seeds the background afresh.
    EXPECT_EQ(t, Timeline());
    EXPECT_EQ(t.append(tick(-70)).backgroundDB, -70.0f);
}

} // namespace
} // namespace talvane
