/*
 * Tests PulseObjectIDs, which hands out ObjectIDs for (kind, key) pairs. The same pair keeps its
 * id while known, the same key under another kind gets another id, and none equals systemObject.
 * keepProcesses(livePids, tapped) prunes process entries to live pids plus ids a tap names, and
 * forget() drops a single id; ids are not reused after either.
 */
#include "platform/soundserver/pulse/PulseObjectIDs.hpp"

#include <gtest/gtest.h>

#include <string>

namespace talvane::hal {
namespace {

using Kind = PulseObjectIDs::Kind;

TEST(PulseObjectIDs, AKeyKeepsItsIdWhileKnownAndGetsANewOneAfterBeingForgotten) {
    PulseObjectIDs ids;
    const ObjectID mic = ids.idFor(Kind::source, "mic");
    const ObjectID speakers = ids.idFor(Kind::sink, "mic"); // another kind, another object
    const ObjectID process = ids.idFor(Kind::process, "42");
    EXPECT_NE(mic, speakers);
    EXPECT_NE(mic, systemObject);
    EXPECT_EQ(ids.idFor(Kind::source, "mic"), mic);
    EXPECT_EQ(ids.keyOf(process), (PulseObjectIDs::Key{Kind::process, "42"}));

    // With no live pids and no taps, every process entry goes while device entries stay.
    ids.keepProcesses({}, {});
    EXPECT_EQ(ids.keyOf(process), std::nullopt);
    EXPECT_EQ(ids.idFor(Kind::source, "mic"), mic) << "devices are not processes";
    const ObjectID again = ids.idFor(Kind::process, "42");
    EXPECT_NE(again, process) << "an id is never handed out twice";

    ids.forget(mic);
    EXPECT_EQ(ids.keyOf(mic), std::nullopt);
    // What remains is the sink keyed "mic" and the new process 42.
    EXPECT_EQ(ids.size(), 2u);
}

TEST(PulseObjectIDs, KeepsTheLiveProcessesAndTheOnesATapNames) {
    PulseObjectIDs ids;
    const ObjectID playing = ids.idFor(Kind::process, "10");
    const ObjectID tapped = ids.idFor(Kind::process, "11");
    const ObjectID gone = ids.idFor(Kind::process, "12");
    // Process 10 stays because its pid is live, 11 because its id is among the tapped, and 12 is
    // dropped.
    ids.keepProcesses({10}, {tapped});
    EXPECT_EQ(ids.processes(), (std::vector<ObjectID>{playing, tapped}));
    EXPECT_EQ(ids.keyOf(gone), std::nullopt);
}

TEST(PulseObjectIDs, ProcessesComingAndGoingLeaveTheTableAtItsLiveSize) {
    PulseObjectIDs ids;
    ids.idFor(Kind::source, "mic");
    ids.idFor(Kind::sink, "speakers");
    constexpr int processes = 100000;
    constexpr int live = 5;
    std::set<std::int32_t> alive;
    for (int pid = 1; pid <= processes; ++pid) {
        ids.idFor(Kind::process, std::to_string(pid));
        alive.insert(pid);
        // A sliding window of the last five pids: at pid 6, pid 1 leaves.
        if (pid > live) alive.erase(pid - live);
        ids.keepProcesses(alive, {});
    }
    EXPECT_EQ(ids.processes().size(), std::size_t{live});
    // Five live processes plus the two devices made before the loop.
    EXPECT_EQ(ids.size(), std::size_t{live} + 2);
}

} // namespace
} // namespace talvane::hal
