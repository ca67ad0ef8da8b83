/*
 * Tests PulseConnection and PulseRecordStream directly against a rig's server. The connection
 * keeps a PulseWorld mirror that can be read through snapshot or through read with a callback,
 * tells observers of changes, returns 0 from a successful write, and follows the server through
 * loss and return. Each test calls waitUntilConnected before using the mirror, and polls with
 * eventually wherever a change made through pactl must first reach the mirror.
 */
#include "platform/identity/Identity.hpp"
#include "platform/soundserver/pulse/PulseConnection.hpp"
#include "platform/soundserver/pulse/PulseRecordStream.hpp"
#include "tests/rig/Rig.hpp"
#include "tests/support/LogLines.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace talvane::hal {
namespace {

// Checks the first mirror against the rig's devices, then that a pactl mute reaches both the
// mirror and observers, and that an app's source output appears with its pid and goes away when
// the app stops.
TEST(PulseConnectionRig, mirrorsTheServerAndFollowsItsChanges) {
    Rig rig;
    PulseConnection connection(rig.server());
    ASSERT_TRUE(connection.waitUntilConnected(3s));

    PulseWorld world = connection.snapshot();
    const PulseDevice* mic = world.sourceNamed("usbmic");
    ASSERT_NE(mic, nullptr);
    EXPECT_EQ(mic->description, "USB Microphone");
    EXPECT_EQ(mic->rate, 48000u);
    EXPECT_EQ(mic->channels, 1u);
    EXPECT_FALSE(mic->isMonitor);
    ASSERT_NE(world.sourceNamed("speakers.monitor"), nullptr);
    const PulseDevice* monitor = world.sourceNamed("speakers.monitor");
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(monitor->isMonitor);
    EXPECT_EQ(world.defaultSourceName, "usbmic");
    EXPECT_EQ(world.defaultSinkName, "speakers");

    std::atomic<int> events{0};
    int token = connection.addObserver([&](const PulseConnection::Event&) { ++events; });
    rig.pactl({"set-source-mute", "usbmic", "1"});
    EXPECT_TRUE(eventually(
        [&] {
            // read runs the callback on the mirror and returns its result; the device pointer is
            // used only inside the callback.
            return connection.read([](const PulseWorld& w) {
                const PulseDevice* mic = w.sourceNamed("usbmic");
                return mic && mic->muted;
            });
        },
        2s));
    EXPECT_GT(events.load(), 0);
    connection.removeObserver(token);

    pid_t app = rig.startApp("FakeCall", "usbmic");
    auto appStream = [&] {
        // Finds the app's stream by its application.name property and gives its pid, or nullopt
        // while there is none.
        return connection.read([&](const PulseWorld& w) -> std::optional<int32_t> {
            for (const auto& [i, s] : w.sourceOutputs)
                if (w.streamProperty(s, "application.name") == "FakeCall") return w.pidOf(s);
            return std::nullopt;
        });
    };
    ASSERT_TRUE(eventually([&] { return appStream().has_value(); }, 5s));
    EXPECT_EQ(appStream(), app);
    rig.stop(app);
    EXPECT_TRUE(eventually([&] { return !appStream().has_value(); }, 3s));
}

// A write returns 0 on success and nonzero for an unknown source. By the time setDefaultSource
// returns, the snapshot already shows the change.
TEST(PulseConnectionRig, writesWaitForTheServerAndShowInPactl) {
    Rig rig(Rig::Options{.mics = {{"usbmic", "USB Microphone", 48000, 1}, {"headset", "Headset Mic", 16000, 2}}});
    PulseConnection connection(rig.server());
    ASSERT_TRUE(connection.waitUntilConnected(3s));

    EXPECT_EQ(connection.setDefaultSource("headset"), 0);
    EXPECT_EQ(connection.snapshot().defaultSourceName, "headset"); // already mirrored on return
    EXPECT_NE(rig.pactl({"get-default-source"}).find("headset"), std::string::npos);

    EXPECT_EQ(connection.setSourceMute("headset", true), 0);
    EXPECT_NE(rig.pactl({"get-source-mute", "headset"}).find("yes"), std::string::npos);

    // Raw per-channel volumes for both channels of the two-channel headset: 32768 is what pactl
    // shows as 50%.
    EXPECT_EQ(connection.setSourceVolume("headset", {32768, 32768}), 0);
    const PulseWorld written = connection.snapshot();
    const PulseDevice* headset = written.sourceNamed("headset");
    ASSERT_NE(headset, nullptr);
    EXPECT_EQ(headset->volume, (std::vector<uint32_t>{32768, 32768}));
    EXPECT_NE(rig.pactl({"get-source-volume", "headset"}).find("50%"), std::string::npos);

    EXPECT_NE(connection.setSourceMute("nosuchmic", true), 0);
}

// Stopping the server must empty the mirror, refuse writes and tell observers of the loss once.
// Restarting it must refill the mirror, report ready once, and log one loss and one return with no
// error for each retry.
TEST(PulseConnectionRig, emptiesTheWorldWhileTheServerIsAwayAndReconnects) {
    Rig rig;
    PulseConnection connection(rig.server());
    ASSERT_TRUE(connection.waitUntilConnected(3s));
    std::atomic<int> lost{0}, ready{0};
    connection.addObserver([&](const PulseConnection::Event& e) {
        if (e.kind == PulseConnection::EventKind::lost) ++lost;
        if (e.kind == PulseConnection::EventKind::ready) ++ready;
    });

    // The log capture starts just before the stop, so the counts below cover only this loss and
    // return.
    testing::LogLines log("soundserver");
    rig.stopServer();
    ASSERT_TRUE(eventually([&] { return !connection.connected(); }, 2s));
    EXPECT_TRUE(connection.snapshot().sources.empty());
    // Observers hear of the loss just after the connection state changes.
    EXPECT_TRUE(eventually([&] { return lost.load() == 1; }, 2s));
    EXPECT_NE(connection.setSourceMute("usbmic", true), 0);

    rig.startServer();
    ASSERT_TRUE(connection.waitUntilConnected(3s));
    EXPECT_NE(connection.snapshot().sourceNamed("usbmic"), nullptr);
    EXPECT_TRUE(eventually([&] { return ready.load() == 1; }, 2s));
    EXPECT_EQ(lost.load(), 1);
    // The loss is told once, not once per try while the server was away, and
    // so is its return.
    EXPECT_EQ(log.count(Logger::Level::error, "lost the sound server"), 1u);
    EXPECT_EQ(log.count(Logger::Level::error, "cannot reach the sound server"), 0u);
    EXPECT_EQ(log.count(Logger::Level::info, "connected to the sound server again"), 1u);
}

// A 48 kHz mono stream on usbmic must deliver the fed file's signal with a peak above 0.05, and
// its source output must carry this process's bundle identifier and pid. Once the stream stops, no
// more frames may arrive.
TEST(PulseConnectionRig, recordStreamDeliversTheFedSignalAndMarksItselfAsOurs) {
    Rig rig;
    PulseConnection connection(rig.server());
    ASSERT_TRUE(connection.waitUntilConnected(3s));
    std::atomic<size_t> frames{0};
    std::atomic<float> peak{0};
    PulseRecordStream stream(connection, {"usbmic", 48000, 1, std::nullopt},
                             [&](const float* data, size_t count, uint32_t channels) {
                                 float p = peak.load();
                                 // count is in frames, so count * channels samples are scanned,
                                 // and the peak is kept as a running maximum of absolute values.
                                 for (size_t i = 0; i < count * channels; ++i) p = std::max(p, std::abs(data[i]));
                                 peak = p;
                                 frames += count;
                             });
    ASSERT_EQ(stream.start(), 0);
    rig.feed("usbmic", TALVANE_TEST_DATA "/speech.flac");
    EXPECT_TRUE(eventually([&] { return peak.load() > 0.05f; }, 3s));
    auto ours = connection.read([](const PulseWorld& w) {
        for (const auto& [i, s] : w.sourceOutputs)
            if (w.streamProperty(s, "application.id") == bundleIdentifier) return w.pidOf(s);
        return std::optional<int32_t>{};
    });
    EXPECT_EQ(ours, getpid());

    stream.stop();
    size_t after = frames.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(frames.load(), after); // nothing reaches the sink once stopped
}

} // namespace
} // namespace talvane::hal
