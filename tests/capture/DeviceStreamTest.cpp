/*
 * Exercises DeviceStream, which registers an I/O procedure on a device when it is built. In
 * capture mode it records input into a ring sized from the device's rate; with a Player it fills
 * output; it also writes per-scope stream-usage settings. Tests build fake devices through the mic
 * helper. They check when a ring exists, start and stop, teardown, the error raised by each
 * failing step, and the samples written. Buffers reach the procedure only between start and stop.
 */
#include "capture/DeviceStream.hpp"

#include "capture/AudioError.hpp"
#include "tests/capture/HalFixture.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace talvane {
namespace {

using Input = DeviceStream::Input;

class DeviceStreamTest : public testing::HalFixture {
protected:
    // Adds a device with UID "mic" whose input streams have the given channel counts. The rate may
    // be left unset to test the fallback.
    hal::ObjectID mic(std::vector<std::uint32_t> streams = {1}, std::optional<double> rate = 48000.0) {
        return hw->addDevice({.uid = "mic", .name = "Mic", .sampleRate = rate, .inputStreams = std::move(streams)});
    }
    // Stores a stream-usage value for one scope and marks it settable.
    void usage(hal::ObjectID device, std::uint32_t scope, hal::StreamUsage value) {
        const auto where = hal::address(hal::Selector::ioProcStreamUsage, scope);
        hw->set(device, where, std::move(value));
        hw->setSettable(device, where, true);
    }
};

// A ring is made only for capture on a device with at least one input channel; hold and off never
// get one.
TEST_F(DeviceStreamTest, OnlyCaptureOnADeviceWithInputGetsARing) {
    const auto mono = mic({1});
    const auto silent = mic({});
    EXPECT_NE(DeviceStream(mono, Input::capture, nullptr, 1.0).ring(), nullptr);
    EXPECT_EQ(DeviceStream(silent, Input::capture, nullptr, 1.0).ring(), nullptr);
    EXPECT_EQ(DeviceStream(mono, Input::hold, nullptr, 1.0).ring(), nullptr);
    EXPECT_EQ(DeviceStream(mono, Input::off, nullptr, 1.0).ring(), nullptr);
}

// Ring capacity is the device rate times the seconds argument, so 44100 at 1.0 second gives 44100
// frames. An absent, zero, negative or NaN rate falls back to 48000.
TEST_F(DeviceStreamTest, RingHoldsTheDevicesRateTimesTheSeconds) {
    struct Case {
        std::optional<double> rate;
        std::int64_t frames;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c :
         {Case{44100.0, 44100}, Case{std::nullopt, 48000}, Case{0.0, 48000}, Case{-1.0, 48000}, Case{nan, 48000}}) {
        DeviceStream stream(mic({2}, c.rate), Input::capture, nullptr, 1.0);
        ASSERT_NE(stream.ring(), nullptr);
        EXPECT_EQ(stream.ring()->capacityFrames(), c.frames);
        EXPECT_EQ(stream.ring()->channelCount(), 2);
    }
}

TEST_F(DeviceStreamTest, CapturesWhatTheDeviceDeliversOnceStarted) {
    const auto device = mic({2});
    DeviceStream stream(device, Input::capture, nullptr, 1.0);
    EXPECT_EQ(stream.inputChannels(), 2);
    // deliver returns how many procedures ran; before start, none do.
    EXPECT_EQ(hw->deliver(device, {1, 2}, 2), 0u); // not started: nothing runs
    stream.start();
    // A second start is harmless and leaves the stream running.
    stream.start();
    EXPECT_TRUE(stream.isRunning());
    // Two interleaved frames of two channels reach one running procedure.
    EXPECT_EQ(hw->deliver(device, {1, 2, 3, 4}, 2), 1u);
    std::vector<float> out;
    // drain returns the frame count, 2, and the samples in their delivered order.
    EXPECT_EQ(stream.ring()->drain(out), 2);
    EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 4}));
    stream.stop();
    EXPECT_FALSE(stream.isRunning());
    EXPECT_EQ(hw->deliver(device, {5, 6}, 2), 0u);
}

TEST_F(DeviceStreamTest, ReleaseStopsAndRemovesTheProcedure) {
    const auto device = mic();
    {
        DeviceStream never(device, Input::capture, nullptr, 1.0);
        never.stop(); // never started: nothing happens
        // Construction alone already registered the procedure, and stop on a stream never started
        // changes nothing.
        EXPECT_EQ(hw->ioProcCount(device), 1u);
        DeviceStream running(device, Input::capture, nullptr, 1.0);
        running.start();
    }
    // Leaving the scope destroys both streams: every procedure is gone and the device is no longer
    // running.
    EXPECT_EQ(hw->ioProcCount(device), 0u);
    EXPECT_FALSE(hw->isRunning(device));
}

TEST_F(DeviceStreamTest, FailuresThrowTheirOperation) {
    const auto device = mic();
    hw->failOperation(hal::InMemoryAudioHardware::Operation::createIOProc, hal::StatusCode::unspecified);
    try {
        DeviceStream stream(device, Input::capture, nullptr, 1.0);
        FAIL() << "created";
    } catch (const AudioError& e) {
        EXPECT_EQ(e, AudioError("the sound server could not open a recording stream", hal::StatusCode::unspecified));
    }
    // Status 0 clears the forced createIOProc failure.
    hw->failOperation(hal::InMemoryAudioHardware::Operation::createIOProc, 0);
    hw->failOperation(hal::InMemoryAudioHardware::Operation::startDevice, hal::StatusCode::illegalOperation);
    DeviceStream stream(device, Input::capture, nullptr, 1.0);
    try {
        stream.start();
        FAIL() << "started";
    } catch (const AudioError& e) {
        // illegalOperation is worded as "Not supported".
        EXPECT_EQ(e.description(), "the sound server refused the recording stream (Not supported)");
    }
    // A failed start leaves the stream marked as not running.
    EXPECT_FALSE(stream.isRunning());
}

TEST_F(DeviceStreamTest, StreamUsageIsSetPerScopeAndItsFailuresUndoTheProcedure) {
    const auto device = mic({1, 1});
    // Input usage starts with both streams off, and output usage with its one stream on.
    usage(device, hal::Scope::input, {0, {0, 0}});
    usage(device, hal::Scope::output, {0, {1}});
    {
        DeviceStream hold(device, Input::hold, nullptr, 1.0);
        DeviceStream off(device, Input::off, std::make_shared<DeviceStream::Player>(std::vector<float>{}), 1.0);
    }
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> written;
    for (const auto& w : hw->writes()) {
        written.emplace_back(w.address.scope, std::get<hal::StreamUsage>(w.value).streamIsOn);
    }
    // Only three writes happen across both constructions and destructions: the hold stream turns
    // both input streams on, then the off stream turns them off and writes output {1}.
    EXPECT_EQ(written,
              (decltype(written){{hal::Scope::input, {1, 1}}, {hal::Scope::input, {0, 0}}, {hal::Scope::output, {1}}}));

    // A device with no such property, or a short one, is no error.
    const auto plain = mic();
    // The plain device has no usage property, so construction goes ahead.
    EXPECT_NO_THROW(DeviceStream(plain, Input::capture, nullptr, 1.0));

    hw->failWrites(device, hal::address(hal::Selector::ioProcStreamUsage, hal::Scope::input),
                   hal::StatusCode::unspecified);
    // A rejected usage write throws from the constructor, and the procedure already created there
    // is removed again.
    EXPECT_THROW(DeviceStream(device, Input::capture, nullptr, 1.0), AudioError);
    EXPECT_EQ(hw->ioProcCount(device), 0u);
}

TEST_F(DeviceStreamTest, PlayerWritesEachSampleToEveryChannelThenSilence) {
    const auto device = hw->addDevice({.uid = "out", .name = "Out", .inputStreams = {}, .outputStreams = {2}});
    auto player = std::make_shared<DeviceStream::Player>(std::vector<float>{0.1f, 0.2f, 0.3f});
    DeviceStream stream(device, Input::off, player, 1.0);
    stream.start();
    // Eight floats prefilled with 9, enough for four two-channel frames but only three samples to
    // play.
    std::vector<float> out(8, 9.0f);
    hal::AudioBuffer buffer{2, 32, out.data()};
    hal::AudioBufferList output{1, &buffer};
    hw->deliver(device, hal::AudioBufferList{}, output);
    // Each mono sample goes to both channels, and the frame after the last sample is set to 0
    // instead of keeping the 9s.
    EXPECT_EQ(out, (std::vector<float>{0.1f, 0.1f, 0.2f, 0.2f, 0.3f, 0.3f, 0, 0}));
    EXPECT_TRUE(player->isFinished());
    // A Player with no samples counts 0 and is finished from the start.
    const DeviceStream::Player empty({});
    EXPECT_EQ(empty.count(), 0);
    EXPECT_TRUE(empty.isFinished());
}

} // namespace
} // namespace talvane
