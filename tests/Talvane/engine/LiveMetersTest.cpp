/*
 * Tests LiveMeters, the observable live state: marks that sum up the timeline's window (voice,
 * other sound, clipping), numbers rounded half away from zero, and appends that notify timeline
 * observers every time but marks observers only when the marks change. It also checks that a
 * LiveMeters starts from the values it is given and can switch to a shared Playback.
 */
#include "Talvane/engine/LiveMeters.hpp"

#include <gtest/gtest.h>

namespace talvane {
namespace {

// speech is set exactly when a voice level is given.
TickStats tickWith(bool clipped, std::optional<float> voiceDB, std::optional<float> restDB) {
    TickStats tick;
    tick.clipped = clipped;
    tick.speech = voiceDB.has_value();
    tick.voiceDB = voiceDB;
    tick.restDB = restDB;
    return tick;
}

TEST(LiveMetersTest, MarksSayWhatTheTimelineHolds) {
    EXPECT_EQ(LiveMeters::Marks(Timeline()), LiveMeters::Marks(false, false, false));

    Timeline clippedOnly;
    clippedOnly.append(tickWith(true, std::nullopt, std::nullopt));
    EXPECT_EQ(LiveMeters::Marks(clippedOnly), LiveMeters::Marks(false, false, true));

    // A sound counts as "other" once it stands out from the room it set.
    Timeline room;
    room.append(tickWith(false, -30, -60));
    room.append(tickWith(false, std::nullopt, -60));
    room.append(tickWith(false, std::nullopt, -40));
    EXPECT_EQ(LiveMeters::Marks(room), LiveMeters::Marks(true, true, false));

    // Only what is still in the window counts.
    Timeline old = clippedOnly;
    // Appending capacity() empty ticks pushes the one clipped tick out of the window.
    for (int i = 0; i < old.capacity(); ++i) old.append(tickWith(false, std::nullopt, std::nullopt));
    EXPECT_EQ(LiveMeters::Marks(old), LiveMeters::Marks(false, false, false));
}

// -20.5 rounds to -21 and 12.5 to 13, while -60.4 rounds to -60; reverb keeps two decimals, so
// 0.125 becomes 0.13. Default meters round to a default Rounded.
TEST(LiveMetersTest, NumbersAreRoundedHalfAwayFromZero) {
    Meters meters;
    meters.activeLevelDB = -20.5f;
    meters.floorDB = -60.4f;
    meters.snrDB = 12.5f;
    meters.reverbSeconds = 0.125;
    const LiveMeters::Rounded rounded(meters);
    EXPECT_EQ(rounded.levelDB, -21.0f);
    EXPECT_EQ(rounded.floorDB, -60.0f);
    EXPECT_EQ(rounded.snrDB, 13.0f);
    ASSERT_TRUE(rounded.reverb);
    EXPECT_DOUBLE_EQ(*rounded.reverb, 0.13);

    const LiveMeters::Rounded none{Meters()};
    EXPECT_EQ(none, LiveMeters::Rounded());
}

TEST(LiveMetersTest, AppendAlwaysTellsTheTimelineAndMarksOnlyWhenTheyChange) {
    LiveMeters live(Meters(), Timeline(), {});
    int timelineCalls = 0;
    int marksCalls = 0;
    // track() is called again before each append, so every observed read is registered afresh
    // before the next change.
    const auto track = [&] {
        observation::withObservationTracking([&] { (void)live.timeline.get(); }, [&] { ++timelineCalls; });
        observation::withObservationTracking([&] { (void)live.marks.get(); }, [&] { ++marksCalls; });
    };

    track();
    const TimelineColumn column = live.append(tickWith(true, std::nullopt, std::nullopt));
    EXPECT_TRUE(column.clipped);
    EXPECT_EQ(live.timeline.peek().appended, 1);
    EXPECT_EQ(timelineCalls, 1);
    EXPECT_EQ(marksCalls, 1);
    EXPECT_TRUE(live.marks.peek().clipped);

    track();
    live.append(tickWith(false, std::nullopt, std::nullopt));
    EXPECT_EQ(timelineCalls, 2) << "every append is news for the timeline's painter";
    EXPECT_EQ(marksCalls, 1) << "the marks did not change";

    // Moving a timeline in refreshes the marks.
    live.timeline.set(Timeline());
    // refreshMarks recomputes the marks from the timeline that was moved in; being empty, it
    // resets them, and their observer is told once more.
    live.refreshMarks();
    EXPECT_EQ(live.marks.peek(), LiveMeters::Marks());
    EXPECT_EQ(marksCalls, 2);
}

// The numbers start rounded (-30.2 to -30), the marks follow the given timeline, the rows are kept
// and the parts start empty. After usePlayback, playback() reflects changes made through the
// shared object.
TEST(LiveMetersTest, StartsFromTheGivenValuesAndFollowsASharedPlayback) {
    Meters meters;
    meters.activeLevelDB = -30.2f;
    Timeline timeline;
    timeline.append(tickWith(false, -28, std::nullopt));
    LiveMeters live(meters, timeline, {CheckRow{"Level", "ok", CheckRow::Status::good, "level", false}});
    EXPECT_EQ(live.numbers.peek().levelDB, -30.0f);
    EXPECT_TRUE(live.marks.peek().voice);
    EXPECT_EQ(live.rows.peek().size(), 1u);
    EXPECT_TRUE(live.parts.peek().empty());
    EXPECT_FALSE(live.playback().playing());

    auto shared = std::make_shared<Playback>();
    live.usePlayback(shared);
    shared->setKey(std::string("take"));
    EXPECT_EQ(live.playback().key(), std::optional<std::string>("take"));
}

} // namespace
} // namespace talvane
