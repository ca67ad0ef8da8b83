/*
 * Tests PulseMirror, which keeps a copy of the sound server's source outputs, sink inputs and
 * clients, built from query answers and removal notices. Each test brackets answers between
 * asked() and ended(), which count the queries in flight. apply() and erase() return an Event only
 * when the copy really changes, and only once world().connected is set. remembered() counts
 * removals noted while a query was pending, so that a late answer for a removed index is dropped;
 * the tests check that this count returns to zero once the queries end or clear() is called.
 */
#include "platform/soundserver/pulse/PulseMirror.hpp"

#include <gtest/gtest.h>
#include <pulse/introspect.h>

namespace talvane::hal {
namespace {

using Event = PulseMirror::Event;
using EventKind = PulseMirror::EventKind;
using Facility = PulseMirror::Facility;

// A source-output answer with no owning client; varying `source` lets a second answer for the same
// index read as a change, since the mirror stores it as the object's device.
pa_source_output_info recording(uint32_t index, uint32_t source = 1) {
    pa_source_output_info info{};
    info.index = index;
    info.client = PA_INVALID_INDEX;
    info.source = source;
    return info;
}

// The sink-input counterpart, always on sink 1, enough for the churn test to fill the sinkInputs
// table.
pa_sink_input_info playback(uint32_t index) {
    pa_sink_input_info info{};
    info.index = index;
    info.client = PA_INVALID_INDEX;
    info.sink = 1;
    return info;
}

pa_client_info client(uint32_t index) {
    pa_client_info info{};
    info.index = index;
    return info;
}

// A mirror that counts as having finished its first listing, so its answers produce events instead
// of only filling the tables.
PulseMirror listedMirror() {
    PulseMirror mirror;
    mirror.world().connected = true;
    return mirror;
}

TEST(PulseMirror, AnAnswerAskedBeforeARemovalArrivingAfterItLeavesTheObjectRemoved) {
    PulseMirror mirror = listedMirror();
    mirror.asked();
    EXPECT_EQ(mirror.apply(recording(7)), (Event{EventKind::added, Facility::sourceOutput, 7}));
    mirror.ended();

    mirror.asked(); // the stream changed; its new state is on its way
    // The removal falls inside a pending query, so the mirror both drops stream 7 and remembers
    // its index until that query ends.
    EXPECT_EQ(mirror.erase(Facility::sourceOutput, 7), (Event{EventKind::removed, Facility::sourceOutput, 7}));
    // Because 7 was removed after this query was asked, its answer with source 2 is refused
    // instead of bringing the stream back.
    EXPECT_EQ(mirror.apply(recording(7, 2)), std::nullopt) << "the late answer";
    mirror.ended();
    EXPECT_TRUE(mirror.world().sourceOutputs.empty());
    EXPECT_EQ(mirror.remembered(), 0u) << "nothing asked before the removal is left";

    // A server that hands the index out again is heard.
    mirror.asked();
    // ended() has cleared the remembered removal, so an answer from a fresh query for index 7 is
    // taken as a new object, now with device 3.
    EXPECT_EQ(mirror.apply(recording(7, 3)), (Event{EventKind::added, Facility::sourceOutput, 7}));
    mirror.ended();
    ASSERT_EQ(mirror.world().sourceOutputs.count(7), 1u);
    EXPECT_EQ(mirror.world().sourceOutputs.at(7).device, 3u);
}

TEST(PulseMirror, AnswersTellOnlyOfChangesAndNothingBeforeTheFirstListingIsComplete) {
    PulseMirror mirror;
    mirror.asked();
    // Before connected is set, the answer still fills the table silently, which is why the
    // identical answer below compares equal.
    EXPECT_EQ(mirror.apply(recording(1)), std::nullopt) << "still listing";
    mirror.ended();
    mirror.world().connected = true;
    EXPECT_EQ(mirror.apply(recording(1)), std::nullopt) << "no change";
    EXPECT_EQ(mirror.apply(recording(1, 2)), (Event{EventKind::changed, Facility::sourceOutput, 1}));
    // Erasing an index the mirror never held yields no event, and with no query pending nothing is
    // remembered either.
    EXPECT_EQ(mirror.erase(Facility::sourceOutput, 9), std::nullopt) << "never known";
    EXPECT_EQ(mirror.remembered(), 0u) << "nothing was on its way";
}

TEST(PulseMirror, AServerThatGoesAwayLeavesNothingAskedOrRemembered) {
    PulseMirror mirror = listedMirror();
    mirror.asked();
    mirror.apply(client(3));
    // The erase happens while the query is pending, so index 3 is remembered: the count of 1
    // below.
    mirror.erase(Facility::client, 3);
    EXPECT_EQ(mirror.remembered(), 1u);
    // clear() resets the tables, the pending-query count and the remembered removals, leaving a
    // default PulseWorld with connected false again.
    mirror.clear();
    EXPECT_EQ(mirror.remembered(), 0u);
    EXPECT_EQ(mirror.world(), PulseWorld{});
    // The query of the old connection never ends; the next one counts afresh.
    mirror.world().connected = true;
    // After clear() the old unanswered query is no longer counted, so this asked/ended pair
    // balances and the removal of 4 is forgotten when it ends.
    mirror.asked();
    mirror.erase(Facility::client, 4);
    mirror.ended();
    EXPECT_EQ(mirror.remembered(), 0u);
}

// Weeks of calls: streams and clients come and go by the hundred thousand,
// with queries in flight across removals, and the mirror holds only what lives.
TEST(PulseMirror, StreamsComingAndGoingLeaveTheTablesAtTheirLiveSize) {
    PulseMirror mirror = listedMirror();
    constexpr uint32_t streams = 100000;
    constexpr uint32_t live = 8;
    std::size_t mostRemembered = 0;
    // Each round asks three queries, erases the objects created eight rounds earlier while all
    // three are pending, then ends all three. For i = 8 that erases index 0 of each table, so each
    // table holds indexes i−7 to i afterwards.
    for (uint32_t i = 0; i < streams; ++i) {
        mirror.asked();
        mirror.apply(recording(i));
        mirror.asked();
        mirror.apply(playback(i));
        mirror.asked();
        mirror.apply(client(i));
        if (i >= live) {
            mirror.erase(Facility::sourceOutput, i - live);
            mirror.erase(Facility::sinkInput, i - live);
            mirror.erase(Facility::client, i - live);
        }
        mirror.ended();
        mirror.ended();
        mirror.ended();
        // Sampled after each round's three ended() calls, which by then have released that round's
        // remembered removals.
        mostRemembered = std::max(mostRemembered, mirror.remembered());
    }
    EXPECT_EQ(mirror.world().sourceOutputs.size(), live);
    EXPECT_EQ(mirror.world().sinkInputs.size(), live);
    EXPECT_EQ(mirror.world().clients.size(), live);
    EXPECT_EQ(mirror.remembered(), 0u);
    EXPECT_LE(mostRemembered, 3u) << "only the removals with a query on its way";
}

} // namespace
} // namespace talvane::hal
