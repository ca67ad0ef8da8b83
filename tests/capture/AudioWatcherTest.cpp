/*
 * Drives AudioWatcher against the in-memory hardware with a manual clock, so its periodic poll
 * runs only when a test advances time. Each test calls start itself. The watcher's callback
 * appends every AudioWorld it hands out under a mutex, and helpers wait for, count or read the
 * newest world. The tests check that unchanged polls hand out nothing, that a process-list
 * notification always yields a new world, and how used devices resolve to mics. They also check
 * that stop removes every registration, and the JSON form of a world.
 */
#include "capture/AudioWatcher.hpp"

#include "capture/AudioDevices.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "tests/capture/HalFixture.hpp"

#include <nlohmann/json.hpp>

#include <mutex>

using namespace talvane;
using namespace talvane::hal;

namespace {

// Pairs the fake hardware with a serial queue driven by a manual clock. The worlds list is filled
// on the watcher's queue and read on the test thread, so both sides lock mutex.
class AudioWatcherTest : public talvane::testing::HalFixture {
protected:
    void SetUp() override {
        HalFixture::SetUp();
        // The queue takes its time from clock, so scheduled polls come due only when the test
        // calls advance.
        queue = DispatchQueue::serial("test.watcher", clock);
        watcher = AudioWatcher::make(
            [this](const AudioWorld& world) {
                std::lock_guard lock(mutex);
                worlds.push_back(world);
            },
            queue);
    }
    void TearDown() override {
        // The watcher is stopped and dropped while this test's hardware is still installed.
        watcher->stop();
        watcher.reset();
        HalFixture::TearDown();
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return worlds.size();
    }
    AudioWorld latest() {
        std::lock_guard lock(mutex);
        return worlds.back();
    }
    // Waits for the watcher to hand out world number `n`.
    bool waitFor(std::size_t n) {
        // runUntil returns false once its limit of 3 runs out, and the callers' ASSERTs turn that
        // into a failure instead of a hang.
        return MainQueue().runUntil([&] { return count() >= n; }, 3);
    }
    // Lets the watcher's queue finish what is due now.
    void settle() {
        // An empty sync job runs after everything already queued, so returning means those earlier
        // jobs have finished.
        queue->sync([] {});
    }
    // Moves time to the next poll and lets it run.
    void poll() {
        // Advancing by exactly pollSeconds makes one poll due.
        clock->advance(AudioWatcher::pollSeconds);
        // The poll came due before this job is posted, so it runs first.
        settle();
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(0);
    std::shared_ptr<DispatchQueue> queue;
    std::shared_ptr<AudioWatcher> watcher;
    std::mutex mutex;
    std::vector<AudioWorld> worlds;
};

} // namespace

TEST_F(AudioWatcherTest, HandsOutTheFirstWorldAndThenOnlyChangedOnes) {
    const auto mic = input("mic");
    const auto speakers = output("spk", "Speakers");
    hw->setDefaultInput(mic);
    hw->setDefaultOutput(speakers);
    // The process names the mic but is not running input, so it is not yet a user of the mic.
    const auto call =
        hw->addProcess({.pid = -20, .bundleID = "com.example.call", .runningInput = false, .inputDevices = {mic}});
    watcher->start();
    ASSERT_TRUE(waitFor(1));
    const auto first = latest();
    EXPECT_EQ(first.inputs.size(), 1u);
    EXPECT_EQ(first.defaultInputUID, "mic");
    EXPECT_EQ(first.defaultOutputUID, "spk");
    EXPECT_TRUE(first.outputIsSpeakers);
    EXPECT_TRUE(first.users.empty());
    EXPECT_EQ(first.processListChanges, 0);

    poll();
    poll();
    // Two polls that find the same state add no world.
    EXPECT_EQ(count(), 1u); // nothing changed: nothing handed out

    // The process starts taking input: no list notification, the poll finds it.
    hw->set(call, address(Selector::processIsRunningInput), std::uint32_t{1});
    poll();
    // The poll detects the process's running-input flag, so a second world is handed out.
    ASSERT_EQ(count(), 2u);
    EXPECT_EQ(latest().users.size(), 1u);
    // Once the process runs input, mics maps the used device UID "mic" to itself.
    EXPECT_EQ(latest().mics, (std::map<std::string, std::string>{{"mic", "mic"}}));
    // The counter stays 0 because no process-list notification fired.
    EXPECT_EQ(latest().processListChanges, 0);
}

TEST_F(AudioWatcherTest, AProcessListNotificationAlwaysHandsOutANewWorld) {
    input("mic");
    watcher->start();
    ASSERT_TRUE(waitFor(1));
    // Drains the watcher's queue before sending the notification.
    settle();
    hw->notify(systemObject, address(Selector::processes));
    ASSERT_TRUE(waitFor(2));
    // The counter rises with the notification even though nothing else in the world changed.
    EXPECT_EQ(latest().processListChanges, 1);
    // A world read directly with nullptr starts its counter at 0.
    EXPECT_EQ(AudioWorld::read(nullptr).processListChanges, 0);
}

TEST_F(AudioWatcherTest, ResolvesUsedDevicesAndRemembersPlainMicsUntilTheDeviceListChanges) {
    const auto mic = input("mic");
    // A virtual voice-processing device with one input channel, whose active sub-device is set to
    // the mic on the next line.
    const auto vp = input(std::string(AudioDevices::voiceProcessingPrefix) + "-1", {1}, TransportCode::virtualDevice);
    hw->set(vp, address(Selector::activeSubDevices), std::vector<ObjectID>{mic});
    const auto gone = input("gone");
    // The process uses three devices and has no bundle ID; the device "gone" is removed right
    // after.
    hw->addProcess({.pid = -30, .bundleID = std::nullopt, .runningInput = true, .inputDevices = {vp, mic, gone}});
    hw->removeObject(gone); // the process still names it, but it cannot be read any more
    watcher->start();
    ASSERT_TRUE(waitFor(1));
    const std::string vpUID = std::string(AudioDevices::voiceProcessingPrefix) + "-1";
    // The voice-processing UID resolves through its sub-device to "mic", and the removed device
    // appears neither in mics nor in the user's deviceUIDs.
    EXPECT_EQ(latest().mics, (std::map<std::string, std::string>{{vpUID, "mic"}, {"mic", "mic"}}));
    EXPECT_EQ(latest().users.front().deviceUIDs, (std::vector<std::string>{vpUID, "mic"}));

    // The mic loses its input streams: the cache still answers for it...
    hw->set(mic, address(Selector::streamConfiguration, Scope::input), StreamConfiguration{});
    poll();
    ASSERT_FALSE(worlds.empty());
    // The remembered mapping still answers for the mic after the poll.
    EXPECT_EQ(latest().mics.at("mic"), "mic");
    // ...until the device list changes.
    const auto before = count();
    input("new");
    // Adding device "new" changes the device list, which yields one more world.
    ASSERT_TRUE(waitFor(before + 1));
    settle();
    EXPECT_FALSE(latest().mics.contains("mic"));
    // With the mic no longer counted as an input, its mapping is dropped after the device-list
    // change, and so is the voice-processing device's.
    EXPECT_FALSE(latest().mics.contains(vpUID)); // no sub-device with input left
}

TEST_F(AudioWatcherTest, NoDefaultOutputMeansNoSpeakers) {
    input("mic");
    watcher->start();
    ASSERT_TRUE(waitFor(1));
    EXPECT_EQ(latest().defaultOutputUID, std::nullopt);
    // With no default output there is nothing to call speakers, and no default input was set
    // either.
    EXPECT_FALSE(latest().outputIsSpeakers);
    EXPECT_EQ(latest().defaultInputUID, std::nullopt);
}

TEST_F(AudioWatcherTest, StopEndsThePollAndEveryRegistration) {
    const auto mic = input("mic");
    watcher->start();
    ASSERT_TRUE(waitFor(1));
    settle();
    // While running, the watcher holds four registrations with the hardware.
    EXPECT_EQ(hw->listenerCount(), 4u);
    watcher->stop();
    EXPECT_EQ(hw->listenerCount(), 0u);
    hw->set(mic, address(Selector::name), std::string("renamed"));
    poll();
    poll();
    // After stop, a rename followed by two polls hands out nothing beyond the first world.
    EXPECT_EQ(count(), 1u);
}

TEST_F(AudioWatcherTest, WorldJSONUsesTheFieldNamesAndLeavesOutAbsentValues) {
    AudioWorld world;
    // Positional fields match the JSON keys in order: uid, name, transport, sampleRate,
    // channelCount, muted, alive.
    world.inputs = {DeviceFacts{"mic", "Mic", Transport::usb, 48000, 1, false, true}};
    world.defaultInputUID = "mic";
    world.users = {InputUser{42, "caller", {"mic"}, std::nullopt}, InputUser{43, "app", {}, "com.example.app"}};
    world.mics = {{"mic", "mic"}};
    world.processListChanges = 3;
    const auto json = world.toJSON();
    // Absent optionals are left out: there is no defaultOutputUID key and no bundleID key for the
    // first user. outputIsSpeakers still appears even though it is false.
    EXPECT_EQ(json, nlohmann::json::parse(R"({
        "inputs": [{"uid": "mic", "name": "Mic", "transport": "usb", "sampleRate": 48000, "channelCount": 1,
                    "muted": false, "alive": true}],
        "defaultInputUID": "mic",
        "outputIsSpeakers": false,
        "users": [{"pid": 42, "name": "caller", "deviceUIDs": ["mic"]},
                  {"pid": 43, "name": "app", "deviceUIDs": [], "bundleID": "com.example.app"}],
        "mics": {"mic": "mic"},
        "processListChanges": 3})"));
}
