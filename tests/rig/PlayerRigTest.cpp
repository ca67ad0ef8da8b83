/*
 * Checks that Player sends recordings to the rig's default output and plays them to their natural
 * end. A one-second 440 Hz tone is written as WAV and encoded to M4A. A record stream on the
 * speakers' monitor tracks the peak it hears. For each file the test waits for a sink input
 * carrying this program's identifier and pid. It then runs the main queue until playback stops and
 * checks the change count, the final position, the heard peak, and that the stream goes away.
 */
#include "Talvane/recordings/Player.hpp"
#include "platform/audiofiles/AacFile.hpp"
#include "platform/audiofiles/AudioFileWriter.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/identity/Identity.hpp"
#include "platform/soundserver/pulse/PulseConnection.hpp"
#include "platform/soundserver/pulse/PulseRecordStream.hpp"
#include "tests/rig/Rig.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <unistd.h>

using namespace std::chrono_literals;

namespace talvane {
namespace {

// Plays a recording and its sealed form on the rig's speakers and hears it on
// the speakers' monitor, from our own stream, to its natural end.
TEST(PlayerRig, playsRecordingsOnTheDefaultOutputToTheirEnd) {
    Rig rig;
    hal::PulseConnection connection(rig.server());
    ASSERT_TRUE(connection.waitUntilConnected(3s));

    const auto dir = std::filesystem::temp_directory_path() / ("player-rig-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string wav = dir / "call.wav", m4a = dir / "call.m4a";
    {
        auto created = AudioFileWriter::create(wav, AudioFileWriter::Container::wav, 48000);
        ASSERT_TRUE(created.writer) << created.error;
        // 48000 samples at 48000 Hz is exactly one second, which is why the final position is
        // expected near 1.0.
        std::vector<float> tone(48000);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] =
                0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / 48000));
        // write and close report errors, so an empty result means success.
        ASSERT_FALSE(created.writer->write(tone));
        ASSERT_FALSE(created.writer->close());
    }
    ASSERT_TRUE(AacFile::encode(wav, m4a).seconds);

    std::atomic<float> peak{0};
    hal::PulseRecordStream monitor(
        connection, {.source = "speakers.monitor", .rate = 48000, .channels = 1, .monitorSinkInput = std::nullopt},
        [&](const float* frames, size_t count, uint32_t) {
            // The callback runs off the test thread, so the peak is kept in an atomic.
            for (size_t i = 0; i < count; ++i)
                if (std::fabs(frames[i]) > peak) peak = std::fabs(frames[i]);
        });
    ASSERT_EQ(monitor.start(), 0);

    auto main = std::make_shared<MainQueue>();
    Player player(main, Clock::system(), Player::pulseOutputs(connection));
    int changes = 0;
    player.onChange = [&] { ++changes; };

    for (const std::string& file : {wav, m4a}) {
        SCOPED_TRACE(file);
        // Both counters are reset so each file is judged on its own playback.
        peak = 0;
        changes = 0;
        ASSERT_TRUE(player.playFile(file, 0.5, false));
        ASSERT_TRUE(player.state().playing());
        auto ours = [&] {
            // Counts only a sink input whose application.id is ours and whose pid is this process,
            // so other players on the rig do not match.
            return connection.read([](const hal::PulseWorld& w) {
                for (const auto& [i, s] : w.sinkInputs)
                    if (w.streamProperty(s, "application.id") == bundleIdentifier && w.pidOf(s) == getpid())
                        return true;
                return false;
            });
        };
        EXPECT_TRUE(eventually(ours, 3s));
        EXPECT_TRUE(main->runUntil([&] { return !player.state().playing(); }, 5));
        // Exactly two notifications are expected: one when playback starts and one at the natural
        // end.
        EXPECT_EQ(changes, 2); // the start and the natural end
        EXPECT_NEAR(player.state().position(), 1.0, 0.05);
        EXPECT_GT(peak.load(), 0.2f);
        // After the end the stream must also leave the server, not just the player's state.
        EXPECT_TRUE(eventually([&] { return !ours(); }, 3s));
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace talvane
