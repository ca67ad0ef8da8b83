/*
 * Tests FarEndTap, which captures other processes' sound in several steps. It creates a process
 * tap and wraps it, together with the output device, in a private aggregate device. It then opens
 * and starts an I/O procedure there and feeds only the tap's buffer into a mono ring. The fixture
 * adds a speakers output for each test, and expectNothingLeft checks that every tap, aggregate and
 * procedure was removed again. Tests cover the exact descriptions given to the server, fresh UIDs,
 * self-exclusion, ring sizing, rollback on each failing step, and mapping InputUsers to process
 * objects.
 */
#include "capture/FarEndTap.hpp"

#include "capture/AudioDevices.hpp"
#include "capture/AudioError.hpp"
#include "core/checks/InputUser.hpp"
#include "tests/capture/HalFixture.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <unistd.h>
#include <vector>

namespace talvane {
namespace {

using Operation = hal::InMemoryAudioHardware::Operation;

class FarEndTapTest : public testing::HalFixture {
protected:
    void SetUp() override {
        HalFixture::SetUp();
        speakers = output("speakers", "Speakers");
    }
    // Either the pid or the bundle ID may be absent, so processes whose details cannot be read can
    // be modelled.
    hal::ObjectID process(std::optional<std::int32_t> pid, std::optional<std::string> bundle) {
        return hw->addProcess({.pid = pid, .bundleID = std::move(bundle)});
    }
    // Everything the tap made is gone again.
    void expectNothingLeft() {
        // All three lists must be empty after destruction or after a failed construction.
        EXPECT_TRUE(hw->taps().empty());
        EXPECT_TRUE(hw->aggregates().empty());
        EXPECT_EQ(hw->ioProcCount(), 0u);
    }
    hal::ObjectID speakers = 0;
};

TEST_F(FarEndTapTest, TapsTheGivenProcessesThroughAPrivateAggregateOnTheOutput) {
    const auto call = process(4242, "com.duvu.voda");
    {
        FarEndTap tap("speakers", std::vector<hal::ObjectID>{call});
        ASSERT_EQ(hw->taps().size(), 1u);
        const hal::TapDescription t = hw->taps()[0];
        EXPECT_EQ(t.processes, std::vector<hal::ObjectID>{call});
        // An explicit process list gives an inclusive tap, so exclusive is false.
        EXPECT_FALSE(t.exclusive);
        EXPECT_TRUE(t.mono && t.isPrivate);
        EXPECT_EQ(t.muteBehavior, hal::TapDescription::MuteBehavior::unmuted);

        ASSERT_EQ(hw->aggregates().size(), 1u);
        const hal::AggregateDescription a = hw->aggregates()[0];
        EXPECT_EQ(a.name, "Talvane far end");
        EXPECT_EQ(a.mainSubDevice, "speakers");
        EXPECT_EQ(a.subDevices, std::vector<hal::AggregateDescription::SubDevice>{{"speakers"}});
        // The aggregate's only tap entry refers to this tap by its UUID.
        EXPECT_EQ(a.taps, (std::vector<hal::AggregateDescription::SubTap>{{t.uuid, true}}));
        EXPECT_TRUE(a.isPrivate && !a.isStacked && a.tapAutoStart);
        // Upper-case hexadecimal in the 8-4-4-4-12 grouping.
        const std::regex uuid("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
        EXPECT_TRUE(std::regex_match(t.uuid, uuid)) << t.uuid;
        ASSERT_TRUE(a.uid.starts_with("org.talvane.Talvane.far-end.")) << a.uid;
        // Whatever follows uidPrefix in the aggregate UID must itself be such a UUID.
        EXPECT_TRUE(std::regex_match(a.uid.substr(FarEndTap::uidPrefix.size()), uuid));
        // With no tap format set, the rate is 48000, so the one-second ring holds 48000 mono
        // frames.
        EXPECT_EQ(tap.sampleRate(), 48000);
        EXPECT_EQ(tap.ring().capacityFrames(), 48000);
        EXPECT_EQ(tap.ring().channelCount(), 1);
    }
    // Destroying the tap removes everything it created.
    expectNothingLeft();
}

TEST_F(FarEndTapTest, EveryAggregateGetsANewUID) {
    FarEndTap first("speakers", std::nullopt);
    FarEndTap second("speakers", std::nullopt);
    const auto aggregates = hw->aggregates();
    ASSERT_EQ(aggregates.size(), 2u);
    EXPECT_NE(aggregates[0].uid, aggregates[1].uid);
}

// Without a process list the tap is exclusive. While this process has no object the list is empty;
// once one exists with getpid() as its pid, that object is listed so this process is left out.
TEST_F(FarEndTapTest, AGlobalTapExcludesThisProcessWhenItHasAnObject) {
    {
        FarEndTap tap("speakers", std::nullopt);
        EXPECT_TRUE(hw->taps()[0].exclusive);
        EXPECT_TRUE(hw->taps()[0].processes.empty());
    }
    const auto self = process(static_cast<std::int32_t>(getpid()), std::nullopt);
    FarEndTap tap("speakers", std::nullopt);
    EXPECT_EQ(hw->taps()[0].processes, std::vector<hal::ObjectID>{self});
}

TEST_F(FarEndTapTest, TheRingFollowsTheTapsRate) {
    struct Case {
        std::optional<hal::StreamDescription> format;
        std::int64_t frames;
    };
    // A 44100 format gives 44100 frames; a zero or missing format falls back to 48000. sampleRate
    // reports the same figure in both cases.
    for (const Case& c : {Case{hal::StreamDescription{44100.0}, 44100}, Case{hal::StreamDescription{0.0}, 48000},
                          Case{std::nullopt, 48000}}) {
        hw->setTapFormat(c.format);
        FarEndTap tap("speakers", std::nullopt);
        EXPECT_EQ(tap.ring().capacityFrames(), c.frames);
        EXPECT_EQ(tap.sampleRate(), double(c.frames));
    }
}

TEST_F(FarEndTapTest, OnlyTheTapsBufferReachesTheRing) {
    FarEndTap tap("speakers", std::nullopt);
    // The aggregate is found again through its UID so the test can deliver buffers to it.
    const std::optional<hal::ObjectID> found = AudioDevices::device(hw->aggregates().at(0).uid);
    ASSERT_TRUE(found);
    const hal::ObjectID aggregate = *found;
    std::vector<float> device{9, 9, 9, 9}, tapped{0.5f, -0.5f};
    hal::AudioBuffer buffers[] = {{2, 16, device.data()}, {1, 8, tapped.data()}};
    hal::AudioBufferList input{2, buffers}, output{};
    // The device's two-channel buffer comes first and the one-channel tap buffer second; one
    // procedure runs.
    EXPECT_EQ(hw->deliver(aggregate, input, output), 1u);
    std::vector<float> out;
    EXPECT_EQ(tap.ring().drain(out), 2);
    // Only the tap's samples reach the ring, not the device's 9s.
    EXPECT_EQ(out, tapped);
    hal::AudioBufferList none{};
    hw->deliver(aggregate, none, output);
    // An input list with no buffers adds nothing to the ring.
    EXPECT_EQ(tap.ring().drain(out), 0);
}

TEST_F(FarEndTapTest, AFailedStepUndoesEverythingBeforeIt) {
    struct Case {
        Operation operation;
        const char* text;
    };
    for (const Case& c :
         {Case{Operation::createProcessTap, "the sound server could not follow the call's sound"},
          Case{Operation::createAggregateDevice, "the sound server could not gather the call's sound into one stream"},
          Case{Operation::createIOProc, "the sound server could not open a recording stream of the call's sound"},
          Case{Operation::startDevice, "the sound server refused the recording stream of the call's sound"}}) {
        // Fails one creation step per case; each must throw its own text and undo the earlier
        // steps.
        hw->failOperation(c.operation, hal::StatusCode::unspecified);
        try {
            FarEndTap tap("speakers", std::nullopt);
            ADD_FAILURE() << c.text << " did not fail";
        } catch (const AudioError& e) {
            EXPECT_EQ(e.operation, c.text);
        }
        expectNothingLeft();
        // Clears this step's failure so the next case gets past it.
        hw->failOperation(c.operation, 0);
    }
}

// A user with a bundle ID matches processes with that bundle or one extending it, like the
// renderer. A user without one matches on pid alone.
TEST_F(FarEndTapTest, ProcessesOfUsersAreTheirPidsAndTheirFamilies) {
    const auto call = process(100, "com.duvu.voda");
    const auto renderer = process(101, "com.duvu.voda.renderer");
    process(102, "org.other.player"); // unrelated
    // A process with neither a pid nor a bundle ID, which no user should match.
    process(std::nullopt, std::nullopt);
    const auto tool = process(103, std::nullopt);
    const InputUser app{.pid = 100, .name = "Voda", .deviceUIDs = {"mic"}, .bundleID = "com.duvu.voda"};
    const InputUser cli{.pid = 103, .name = "rec", .deviceUIDs = {"mic"}, .bundleID = std::nullopt};
    const InputUser unknown{.pid = -1, .name = "pid -1", .deviceUIDs = {"mic"}, .bundleID = std::nullopt};

    EXPECT_EQ(FarEndTap::processes({app}), (std::vector<hal::ObjectID>{call, renderer}));
    EXPECT_EQ(FarEndTap::processes({cli}), std::vector<hal::ObjectID>{tool});
    // A user whose pid is unknown never matches a process whose pid is unreadable.
    EXPECT_TRUE(FarEndTap::processes({unknown}).empty());
    // No users gives no processes.
    EXPECT_TRUE(FarEndTap::processes({}).empty());
}

} // namespace
} // namespace talvane
