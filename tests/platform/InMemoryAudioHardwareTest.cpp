/*
 * Checks the in-memory audio hardware's behaviour as seen through its public calls: typed property
 * reads with qualifiers, writes gated by a settable flag and by injected failures, listeners
 * posted to a queue, IO procedures fed by deliver, and process taps with aggregate devices. Each
 * test builds its own InMemoryAudioHardware, so no state carries over between tests. A status of 0
 * means success, and each failure is compared with a StatusCode.
 */
#include "tests/support/InMemoryAudioHardware.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include <gtest/gtest.h>

using namespace talvane;
using namespace talvane::hal;

TEST(InMemoryAudioHardware, ListsDevicesTranslatesUIDsAndPIDs) {
    InMemoryAudioHardware hw;
    auto mic = hw.addDevice({.uid = "mic", .name = "Mic"});
    auto proc = hw.addProcess({.pid = 42, .bundleID = "com.example.call", .runningInput = true, .inputDevices = {mic}});

    std::vector<ObjectID> devices;
    // The system object's devices property lists the devices added so far, in order.
    ASSERT_EQ(hw.get(systemObject, address(Selector::devices), devices), 0);
    EXPECT_EQ(devices, std::vector<ObjectID>{mic});

    // Starting at 99 shows that each translate call overwrote the output.
    std::uint32_t found = 99;
    ASSERT_EQ(hw.get(systemObject, address(Selector::translateUIDToDevice), found, std::string("mic")), 0);
    EXPECT_EQ(found, mic);
    // An unknown UID is not an error: the status is still 0 and the output becomes unknownObject.
    ASSERT_EQ(hw.get(systemObject, address(Selector::translateUIDToDevice), found, std::string("none")), 0);
    EXPECT_EQ(found, unknownObject);
    ASSERT_EQ(hw.get(systemObject, address(Selector::translatePIDToProcess), found, std::int32_t{42}), 0);
    EXPECT_EQ(found, proc);

    std::uint32_t size = 0;
    // The size query needs no read; the test expects 24 bytes for a device added with no input
    // streams.
    ASSERT_EQ(hw.getPropertyDataSize(mic, address(Selector::streamConfiguration, Scope::input), {}, size), 0);
    EXPECT_EQ(size, 24u);

    // Reading with the wrong type, a missing property and a missing object.
    float wrong = 0;
    // The property exists, so a float of the wrong size gives badPropertySize rather than
    // unknownProperty.
    EXPECT_EQ(hw.get(mic, address(Selector::deviceUID), wrong), StatusCode::badPropertySize);
    EXPECT_EQ(hw.get(mic, address(Selector::volumeScalar, Scope::input), wrong), StatusCode::unknownProperty);
    // Object 999 was never added.
    EXPECT_EQ(hw.get(999, address(Selector::deviceUID), wrong), StatusCode::badObject);

    // Removal also drops the device from the system device list.
    hw.removeObject(mic);
    ASSERT_EQ(hw.get(systemObject, address(Selector::devices), devices), 0);
    EXPECT_TRUE(devices.empty());
}

TEST(InMemoryAudioHardware, WritesNeedSettablePropertiesOfTheRightTypeAndCanBeFailed) {
    InMemoryAudioHardware hw;
    auto mic = hw.addDevice({.uid = "mic", .name = "Mic"});
    const auto volume = address(Selector::volumeScalar, Scope::input);
    // set seeds the value directly, bypassing the write rules that setProperty applies.
    hw.set(mic, volume, 0.5f);
    // A property is not settable until setSettable is called, so the first write is refused.
    EXPECT_EQ(hw.setProperty(mic, volume, 0.7f), StatusCode::illegalOperation);
    hw.setSettable(mic, volume, true);
    // 0.7 is a double, so its size does not match the stored float.
    EXPECT_EQ(hw.setProperty(mic, volume, 0.7), StatusCode::badPropertySize);
    EXPECT_EQ(hw.setProperty(mic, volume, 0.7f), 0);
    EXPECT_EQ(hw.value(mic, volume), PropertyValue{0.7f});
    // From here on, writes to this address return 123 instead of storing.
    hw.failWrites(mic, volume, 123);
    EXPECT_EQ(hw.setProperty(mic, volume, 0.1f), 123);
    // Of the four setProperty calls, only the accepted one shows up in writes().
    EXPECT_EQ(hw.writes().size(), 1u);
}

TEST(InMemoryAudioHardware, ListenersRunOnTheirQueueOnlyForChangesAndNotAfterRemoval) {
    InMemoryAudioHardware hw;
    auto main = std::make_shared<MainQueue>();
    int calls = 0;
    // addPropertyListener fills the token that removal needs later.
    AudioHardware::ListenerToken token = 0;
    ASSERT_EQ(hw.addPropertyListener(
                  systemObject, address(Selector::devices), main,
                  [&](ObjectID object, const PropertyAddress& a) {
                      EXPECT_EQ(object, systemObject);
                      EXPECT_EQ(a.selector, Selector::devices);
                      ++calls;
                  },
                  token),
              0);
    // Adding a device changes the devices list, which posts a call to the main queue.
    hw.addDevice({.uid = "a"});
    EXPECT_EQ(calls, 0); // never on the calling thread
    main->drain();
    EXPECT_EQ(calls, 1);
    // Writing back the current list is not a change, so nothing is posted.
    hw.set(systemObject, address(Selector::devices), *hw.value(systemObject, address(Selector::devices)));
    main->drain();
    EXPECT_EQ(calls, 1); // no change, no call
    // This change posts a call, and the listener is removed before the queue drains.
    hw.addDevice({.uid = "b"});
    ASSERT_EQ(hw.removePropertyListener(systemObject, address(Selector::devices), token), 0);
    main->drain();
    EXPECT_EQ(calls, 1); // posted before removal, dropped after it
    EXPECT_EQ(hw.listenerCount(), 0u);
}

TEST(InMemoryAudioHardware, IOProceduresReceivePushedSamplesOnlyWhileStarted) {
    InMemoryAudioHardware hw;
    auto mic = hw.addDevice({.uid = "mic", .inputStreams = {2}});
    std::vector<float> got;
    IOProcID proc = 0;
    ASSERT_EQ(hw.createIOProc(
                  mic,
                  [&](const AudioBufferList& in, AudioBufferList&) {
                      const auto& b = in.buffers[0];
                      const auto* data = static_cast<const float*>(b.data);
                      // The byte size is turned into a sample count: four floats of 4 bytes give
                      // 16 / 4 = 4.
                      got.assign(data, data + b.dataByteSize / sizeof(float));
                  },
                  proc),
              0);
    // deliver returns how many procedures it called; before startDevice there are none.
    EXPECT_EQ(hw.deliver(mic, {1, 2, 3, 4}, 2), 0u);
    ASSERT_EQ(hw.startDevice(mic, proc), 0);
    EXPECT_EQ(hw.deliver(mic, {1, 2, 3, 4}, 2), 1u);
    EXPECT_EQ(got, (std::vector<float>{1, 2, 3, 4}));
    hw.removeObject(mic); // unplugged: its procedure stops
    EXPECT_FALSE(hw.isRunning(mic));
    EXPECT_EQ(hw.deliver(mic, {1, 2}, 2), 0u);
    // failOperation makes startDevice return the given code instead of starting.
    hw.failOperation(InMemoryAudioHardware::Operation::startDevice, StatusCode::notRunning);
    EXPECT_EQ(hw.startDevice(mic, proc), StatusCode::notRunning);
    // A procedure can still be destroyed after its device is gone.
    ASSERT_EQ(hw.destroyIOProc(mic, proc), 0);
    EXPECT_EQ(hw.ioProcCount(), 0u);
    EXPECT_EQ(hw.deliver(mic, {1, 2}, 2), 0u);
}

TEST(InMemoryAudioHardware, TapsAndAggregatesAreKeptUntilDestroyed) {
    InMemoryAudioHardware hw;
    ObjectID tap = 0, aggregate = 0;
    // The tap covers process 7 and is named by the UUID that the aggregate refers to.
    ASSERT_EQ(hw.createProcessTap({.processes = {7}, .uuid = "U"}, tap), 0);
    StreamDescription format;
    ASSERT_EQ(hw.get(tap, address(Selector::tapFormat), format), 0);
    // A new tap reports a 48000 Hz format.
    EXPECT_EQ(format.sampleRate, 48000.0);
    // The aggregate is found by its UID through the same translation as real devices.
    ASSERT_EQ(hw.createAggregateDevice({.name = "agg", .uid = "agg-uid", .taps = {{"U", true}}}, aggregate), 0);
    std::uint32_t found = 0;
    ASSERT_EQ(hw.get(systemObject, address(Selector::translateUIDToDevice), found, std::string("agg-uid")), 0);
    EXPECT_EQ(found, aggregate);
    EXPECT_EQ(hw.aggregates().size(), 1u);
    ASSERT_EQ(hw.destroyAggregateDevice(aggregate), 0);
    ASSERT_EQ(hw.destroyProcessTap(tap), 0);
    EXPECT_TRUE(hw.taps().empty());
    EXPECT_TRUE(hw.aggregates().empty());
    // A tap that was already destroyed is no longer known.
    EXPECT_EQ(hw.destroyProcessTap(tap), StatusCode::badObject);
}
