// The far-end tap on a private sound server: what an application plays on the
// speakers reaches the tap's ring, and nothing of other applications does.

#include "capture/FarEndTap.hpp"
#include "platform/soundserver/PulseAudioHardware.hpp"
#include "tests/rig/Rig.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace std::chrono_literals;

namespace talvane {
namespace {

class FarEndRig : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        hw_ = hal::makePulseAudioHardware(hal::PulseAudioOptions{.server = rig_.server()}, &error);
        ASSERT_TRUE(hw_) << error;
        hal::install(hw_);
    }
    void TearDown() override { hal::install(nullptr); }

    // The process object of a pid, once the server lists a stream of it.
    hal::ObjectID processOf(pid_t pid) {
        std::uint32_t id = 0;
        auto deadline = std::chrono::steady_clock::now() + 2s;
        while (id == 0 && std::chrono::steady_clock::now() < deadline) {
            hw_->get(hal::systemObject, hal::address(hal::Selector::translatePIDToProcess), id,
                     hal::PropertyQualifier{std::int32_t(pid)});
            if (id == 0) std::this_thread::sleep_for(10ms);
        }
        return id;
    }

    // The loudest sample the tap delivers within `seconds`, and how many frames.
    static std::pair<float, std::size_t> listen(FarEndTap& tap, std::chrono::milliseconds time) {
        std::vector<float> samples;
        float peak = 0;
        std::size_t frames = 0;
        auto deadline = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
            frames += tap.ring().drain(samples);
            for (float s : samples) peak = std::max(peak, std::abs(s));
        }
        return {peak, frames};
    }

    Rig rig_;
    std::shared_ptr<hal::AudioHardware> hw_;
};

TEST_F(FarEndRig, tapsWhatTheChosenApplicationPlaysAndNothingElse) {
    const pid_t call = rig_.play("speakers", TALVANE_TEST_DATA "/speech.flac");
    const hal::ObjectID callProcess = processOf(call);
    ASSERT_NE(callProcess, hal::unknownObject);
    {
        FarEndTap tap("speakers", std::vector<hal::ObjectID>{callProcess});
        EXPECT_EQ(tap.sampleRate(), 48000);
        auto [peak, frames] = listen(tap, 1500ms);
        EXPECT_GT(peak, 0.05f);
        EXPECT_GT(frames, 48000u); // about real time: 1.5 s of one stream
        EXPECT_LT(frames, 2 * 48000u);
    }
    // A tap of another process hears nothing of it.
    const pid_t other = rig_.startApp("Other", "usbmic");
    const hal::ObjectID otherProcess = processOf(other);
    ASSERT_NE(otherProcess, hal::unknownObject);
    FarEndTap quiet("speakers", std::vector<hal::ObjectID>{otherProcess});
    EXPECT_EQ(listen(quiet, 500ms).first, 0.0f);
}

TEST_F(FarEndRig, aGlobalTapFollowsPlaybackThatStartsLater) {
    FarEndTap tap("speakers", std::nullopt);
    EXPECT_EQ(listen(tap, 200ms).second, 0u);
    rig_.play("speakers", TALVANE_TEST_DATA "/speech.flac");
    EXPECT_GT(listen(tap, 2000ms).first, 0.05f);
}

} // namespace
} // namespace talvane

namespace talvane {
namespace {

TEST_F(FarEndRig, withTwoPlaybackStreamsTheRingFollowsTheLoudestAtThePaceOfOne) {
    rig_.play("speakers", TALVANE_TEST_DATA "/speech.flac");
    rig_.play("speakers", TALVANE_TEST_DATA "/speech.flac");
    std::this_thread::sleep_for(300ms);
    FarEndTap tap("speakers", std::nullopt);
    // The pace is measured once the taps' streams flow: on a busy machine PipeWire takes
    // a while to start them, and that start-up is not the ring's pace.
    const auto start = std::chrono::steady_clock::now();
    while (listen(tap, 50ms).second == 0 && std::chrono::steady_clock::now() - start < 3s) {}
    auto [peak, frames] = listen(tap, 2000ms);
    EXPECT_GT(peak, 0.05f);
    // One stream's pace is 96000 frames in these two seconds. On a loaded two-core machine
    // PipeWire has been seen to hold the monitor streams back for about a second, so the
    // lower bound only says the ring keeps flowing; the upper one is what tells one
    // stream's pace from two.
    EXPECT_GT(frames, 24000u);
    EXPECT_LT(frames, 130000u); // two interleaved streams would give about 192000
}

} // namespace
} // namespace talvane
