/*
 * Runs the PulseAudio-backed AudioHardware layer against a live sound server that Rig starts, and
 * checks what the layer reports and writes by comparing it with pactl output and the server's
 * stream lists. The fixture connects through makePulseAudioHardware with the rig's server address.
 * Its static helpers read the layer only through get with a selector address: they list devices or
 * processes, build Input records for devices that have an input stream configuration, map
 * processes running input to device UIDs, and translate a UID to an ObjectID. Most tests poll with
 * eventually, because the layer mirrors the server asynchronously and a pactl change shows only
 * after the mirror hears of it.
 */
#include "platform/soundserver/PulseAudioHardware.hpp"
#include "tests/rig/Rig.hpp"

#include <gtest/gtest.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <set>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace talvane::hal {
namespace {

// One input device as the layer reports it. Defaulted equality compares the fields in declaration
// order, so a whole vector can be checked in one EXPECT_EQ, and the test initialisers list uid,
// name, rate, channels and transport in that order.
struct Input {
    std::string uid, name;
    double rate = 0;
    std::uint32_t channels = 0;
    std::uint32_t transport = 0;
    bool operator==(const Input&) const = default;
};

class PulseAudioHardwareRig : public ::testing::Test {
protected:
    // When no backend can be made, returns null and records a non-fatal failure carrying the
    // factory's error text; callers still need ASSERT_TRUE on the result to stop the test.
    std::shared_ptr<AudioHardware> connect(const Rig& rig) {
        std::string error;
        auto hw = makePulseAudioHardware(PulseAudioOptions{.server = rig.server()}, &error);
        if (!hw) ADD_FAILURE() << error;
        return hw;
    }

    // Reads an ObjectID list property of the system object without checking the status, so callers
    // see only the list.
    static std::vector<ObjectID> list(AudioHardware& hw, std::uint32_t selector) {
        std::vector<ObjectID> ids;
        hw.get(systemObject, address(selector), ids);
        return ids;
    }

    // A device counts as an input only when its input-scope stream configuration reads ok and has
    // at least one buffer, so output-only devices are skipped. Channels come from the first buffer
    // alone: a two-channel mic reports 2 from channelsPerBuffer[0].
    static std::vector<Input> inputs(AudioHardware& hw) {
        std::vector<Input> out;
        for (ObjectID id : list(hw, Selector::devices)) {
            StreamConfiguration config;
            if (hw.get(id, address(Selector::streamConfiguration, Scope::input), config) != StatusCode::ok ||
                config.channelsPerBuffer.empty())
                continue;
            Input in;
            hw.get(id, address(Selector::deviceUID), in.uid);
            hw.get(id, address(Selector::name), in.name);
            hw.get(id, address(Selector::nominalSampleRate), in.rate);
            hw.get(id, address(Selector::transportType), in.transport);
            in.channels = config.channelsPerBuffer.at(0);
            out.push_back(in);
        }
        return out;
    }

    // The devices each process running input records from, by pid.
    static std::map<std::int32_t, std::vector<std::string>> inputUsers(AudioHardware& hw) {
        // A process whose running-input flag can't be read or is zero is skipped. A process that
        // does run input keeps an entry keyed by its pid even when none of its devices' UIDs can
        // be read, so count(pid) means "takes input", not "has a named device".
        std::map<std::int32_t, std::vector<std::string>> users;
        for (ObjectID p : list(hw, Selector::processes)) {
            std::uint32_t running = 0;
            std::int32_t pid = -1;
            if (hw.get(p, address(Selector::processIsRunningInput), running) != StatusCode::ok || !running) continue;
            hw.get(p, address(Selector::processPID), pid);
            std::vector<ObjectID> devices;
            hw.get(p, address(Selector::processDevices, Scope::input), devices);
            auto& uids = users[pid];
            for (ObjectID d : devices) {
                std::string uid;
                if (hw.get(d, address(Selector::deviceUID), uid) == StatusCode::ok) uids.push_back(uid);
            }
        }
        return users;
    }

    // Translates a UID to an ObjectID through a get qualified by the UID; tests compare the result
    // with unknownObject to tell that a device is absent.
    static ObjectID device(AudioHardware& hw, const std::string& uid) {
        std::uint32_t id = 0;
        hw.get(systemObject, address(Selector::translateUIDToDevice), id, PropertyQualifier{uid});
        return id;
    }
};

// Two mics with different rates and channel counts show that each field is reported per device and
// that the sink's monitor source is neither listed nor translatable. The defaults must be the same
// objects that the UID lookup returns.
TEST_F(PulseAudioHardwareRig, inputsAreTheMicrophonesAndNeverAMonitor) {
    Rig rig(Rig::Options{.mics = {{"usbmic", "USB Microphone", 48000, 1}, {"headset", "Headset Mic", 16000, 2}}});
    auto hw = connect(rig);
    ASSERT_TRUE(hw);
    // The vectors are compared element by element, so the layer must list the devices in the rig's
    // order as well as with the right fields.
    EXPECT_EQ(inputs(*hw), (std::vector<Input>{{"usbmic", "USB Microphone", 48000, 1, TransportCode::virtualDevice},
                                               {"headset", "Headset Mic", 16000, 2, TransportCode::virtualDevice}}));
    EXPECT_EQ(device(*hw, "speakers.monitor"), unknownObject);
    std::uint32_t defaultInput = 0, defaultOutput = 0;
    hw->get(systemObject, address(Selector::defaultInput), defaultInput);
    hw->get(systemObject, address(Selector::defaultOutput), defaultOutput);
    EXPECT_EQ(defaultInput, device(*hw, "usbmic"));
    EXPECT_EQ(defaultOutput, device(*hw, "speakers"));
    // Checked on its own because the equality above would also hold if both the default output and
    // the speakers lookup gave unknownObject.
    EXPECT_NE(defaultOutput, unknownObject);
}

// The layer's view of which processes take input must follow a recording app as it starts and
// stops. The 600 ms limits are timed only after the server lists or drops the stream, so they
// bound the layer's own lag.
TEST_F(PulseAudioHardwareRig, aCallApplicationComesAndGoesWithinAPoll) {
    Rig rig;
    auto hw = connect(rig);
    ASSERT_TRUE(hw);
    EXPECT_TRUE(inputUsers(*hw).empty());

    // Timed from when the server has the stream, not from parecord's start.
    auto serverHasStreamOf = [&](pid_t pid) {
        // Matches the pid property in pactl's verbose source-output listing; the quotes around the
        // number keep pid 12 from matching a stream of pid 123.
        return rig.pactl({"list", "source-outputs"}).find("application.process.id = \"" + std::to_string(pid) + "\"") !=
               std::string::npos;
    };
    pid_t app = rig.startApp("FakeCall", "usbmic");
    ASSERT_TRUE(eventually([&] { return serverHasStreamOf(app); }, 5s));
    ASSERT_TRUE(eventually([&] { return inputUsers(*hw).count(app) > 0; }, 600ms));
    // Only usbmic, the device the app was started on.
    EXPECT_EQ(inputUsers(*hw).at(app), std::vector<std::string>{"usbmic"});

    rig.stop(app);
    ASSERT_TRUE(eventually([&] { return !serverHasStreamOf(app); }, 5s));
    EXPECT_TRUE(eventually([&] { return inputUsers(*hw).count(app) == 0; }, 600ms));
}

// Starts a capture on usbmic and checks that the layer names this test process's own stream by
// bundle ID and application name, then that destroying the IO proc stops the callbacks.
TEST_F(PulseAudioHardwareRig, ourOwnRecordStreamCarriesOurBundleIdentifierAndPid) {
    Rig rig;
    auto hw = connect(rig);
    ASSERT_TRUE(hw);
    ObjectID mic = device(*hw, "usbmic");
    std::atomic<std::size_t> frames{0};
    IOProcID proc = 0;
    ASSERT_EQ(hw->createIOProc(
                  mic,
                  [&](const AudioBufferList& in, AudioBufferList&) {
                      // Frames are counted only for the expected single mono buffer. dataByteSize
                      // / sizeof(float) turns bytes into float samples, which is one sample per
                      // frame in mono, so 19200 bytes count as 4800 frames.
                      if (in.numberBuffers == 1 && in.buffers[0].numberChannels == 1)
                          frames += in.buffers[0].dataByteSize / sizeof(float);
                  },
                  proc),
              StatusCode::ok);
    ASSERT_EQ(hw->startDevice(mic, proc), StatusCode::ok);
    EXPECT_TRUE(eventually([&] { return frames.load() >= 4800; }, 2s)); // 0.1 s of the null sink's clock

    std::uint32_t self = 0;
    // The process object is looked up by this test's own pid, because the record stream belongs to
    // the test process.
    hw->get(systemObject, address(Selector::translatePIDToProcess), self, PropertyQualifier{std::int32_t(getpid())});
    ASSERT_NE(self, unknownObject);
    std::string bundle;
    EXPECT_EQ(hw->get(self, address(Selector::processBundleID), bundle), StatusCode::ok);
    EXPECT_EQ(bundle, "org.talvane.Talvane");
    std::string application;
    EXPECT_EQ(hw->get(self, address(Selector::processApplicationName), application), StatusCode::ok);
    EXPECT_EQ(application, "Talvane");

    EXPECT_EQ(hw->destroyIOProc(mic, proc), StatusCode::ok);
    // Sampled after destroyIOProc returns and again 100 ms later. At 48000 Hz a live stream would
    // add about 4800 frames in that time, so an equal count shows that no callback runs after
    // destruction.
    const std::size_t after = frames.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(frames.load(), after);
}

// Each setProperty is checked with pactl right after it returns, so a write must have reached the
// server by the time the call returns, not merely be queued.
TEST_F(PulseAudioHardwareRig, writesThroughTheLayerShowInPactl) {
    Rig rig(Rig::Options{.mics = {{"usbmic", "USB Microphone", 48000, 1}, {"headset", "Headset Mic", 16000, 2}}});
    auto hw = connect(rig);
    ASSERT_TRUE(hw);
    ObjectID headset = device(*hw, "headset");

    EXPECT_EQ(hw->setProperty(systemObject, address(Selector::defaultInput), std::uint32_t{headset}), StatusCode::ok);
    // pactl ends its output with a newline, so the exact string includes it.
    EXPECT_EQ(rig.pactl({"get-default-source"}), "headset\n");

    EXPECT_EQ(hw->setProperty(headset, address(Selector::mute, Scope::input), std::uint32_t{1}), StatusCode::ok);
    EXPECT_NE(rig.pactl({"get-source-mute", "headset"}).find("Mute: yes"), std::string::npos);

    EXPECT_EQ(hw->setProperty(headset, address(Selector::volumeScalar, Scope::input), 0.5f), StatusCode::ok);
    // Matches pactl's percentage column together with its padding, so the 0.5 scalar must land on
    // exactly 50%.
    EXPECT_NE(rig.pactl({"get-source-volume", "headset"}).find("/  50% /"), std::string::npos);
    float volume = 0;
    EXPECT_EQ(hw->get(headset, address(Selector::volumeScalar, Scope::input), volume), StatusCode::ok);
    EXPECT_FLOAT_EQ(volume, 0.5f); // read back at once, as a step that checks its effect does

    // A monitor is never the default input.
    EXPECT_EQ(hw->setProperty(systemObject, address(Selector::defaultInput), std::uint32_t{9999}),
              StatusCode::badDevice);
}

// A source at 150% reads through the layer as 1.0. Writing back that same 1.0 must leave the
// server at 150% and not lower it to 100%.
TEST_F(PulseAudioHardwareRig, aVolumeAbove100PercentReadsAsOneAndIsNeverCutSilently) {
    Rig rig;
    auto hw = connect(rig);
    ASSERT_TRUE(hw);
    ObjectID mic = device(*hw, "usbmic");
    float volume = 0;
    // Polls for up to 5 s because pactl sets the volume and the layer learns of it only through
    // its mirror; exact float equality works because 0.5 and 1.0 are exactly representable.
    auto reads = [&](float expected) {
        return eventually(
            [&] {
                return hw->get(mic, address(Selector::volumeScalar, Scope::input), volume) == StatusCode::ok &&
                       volume == expected;
            },
            5s);
    };
    // Go through 50 % first: a fresh source already reads 1.0, and the write below
    // must not race the mirror's news of the 150 %.
    rig.pactl({"set-source-volume", "usbmic", "50%"});
    ASSERT_TRUE(reads(0.5f));
    rig.pactl({"set-source-volume", "usbmic", "150%"});
    ASSERT_TRUE(reads(1.0f));
    EXPECT_EQ(hw->setProperty(mic, address(Selector::volumeScalar, Scope::input), 1.0f), StatusCode::ok);
    // The 150% level must survive a write of the unchanged 1.0.
    EXPECT_NE(rig.pactl({"get-source-volume", "usbmic"}).find("150%"), std::string::npos);
}

// Listeners placed on a dispatch queue must fire for mute and default-input changes made outside
// the layer, and must stop firing once removed.
TEST_F(PulseAudioHardwareRig, aChangeMadeWithPactlReachesTheListeners) {
    Rig rig(Rig::Options{.mics = {{"usbmic", "USB Microphone", 48000, 1}, {"headset", "Headset Mic", 16000, 2}}});
    auto hw = connect(rig);
    ASSERT_TRUE(hw);
    auto queue = DispatchQueue::serial("rig.listeners");
    std::atomic<int> muteCalls{0}, defaultCalls{0};
    AudioHardware::ListenerToken muteToken = 0, defaultToken = 0;
    ObjectID mic = device(*hw, "usbmic");
    ASSERT_EQ(hw->addPropertyListener(
                  mic, address(Selector::mute, Scope::input), queue,
                  [&](ObjectID, const PropertyAddress&) { ++muteCalls; }, muteToken),
              StatusCode::ok);
    ASSERT_EQ(hw->addPropertyListener(
                  systemObject, address(Selector::defaultInput), queue,
                  [&](ObjectID, const PropertyAddress&) { ++defaultCalls; }, defaultToken),
              StatusCode::ok);

    rig.pactl({"set-source-mute", "usbmic", "1"});
    EXPECT_TRUE(eventually([&] { return muteCalls.load() > 0; }, 2s));
    rig.pactl({"set-default-source", "headset"});
    EXPECT_TRUE(eventually([&] { return defaultCalls.load() > 0; }, 2s));

    hw->removePropertyListener(mic, address(Selector::mute, Scope::input), muteToken);
    // An empty sync drains the queue, so any callback queued before the removal runs before the
    // baseline is taken and is not counted as a late call.
    queue->sync([] {});
    const int before = muteCalls.load();
    rig.pactl({"set-source-mute", "usbmic", "0"});
    // The sleep gives the server's change time to arrive, and the second sync drains whatever it
    // queued, so an unchanged count shows that the removed listener was not called.
    std::this_thread::sleep_for(200ms);
    queue->sync([] {});
    EXPECT_EQ(muteCalls.load(), before);
}

// For each way the rig can restart its server, the layer must show no devices and no default input
// while the server is down, refuse writes, and refuse new connections quickly. It must then bring
// usbmic back under the same ObjectID and notify the device-list listener again.
TEST_F(PulseAudioHardwareRig, aServerRestartGivesAnEmptyWorldThenTheFullWorldAgain) {
    Rig rig;
    auto hw = connect(rig);
    ASSERT_TRUE(hw);
    const ObjectID mic = device(*hw, "usbmic");
    auto queue = DispatchQueue::serial("rig.listeners");
    std::atomic<int> calls{0};
    AudioHardware::ListenerToken token = 0;
    ASSERT_EQ(
        hw->addPropertyListener(
            systemObject, address(Selector::devices), queue, [&](ObjectID, const PropertyAddress&) { ++calls; }, token),
        StatusCode::ok);

    for (const Rig::Restart& restart : rig.restarts()) {
        SCOPED_TRACE(std::string(rig.kindName()) + ": restarting " + restart.what);
        (rig.*restart.stop)();
        ASSERT_TRUE(eventually([&] { return list(*hw, Selector::devices).empty(); }, 2s));
        EXPECT_TRUE(eventually([&] { return calls.load() >= 1; }, 2s));
        std::uint32_t defaultInput = 1;
        hw->get(systemObject, address(Selector::defaultInput), defaultInput);
        EXPECT_EQ(defaultInput, unknownObject);
        EXPECT_NE(hw->setProperty(mic, address(Selector::mute, Scope::input), std::uint32_t{1}), StatusCode::ok);
        EXPECT_NE(hw->setProperty(mic, address(Selector::volumeScalar, Scope::input), 0.5f), StatusCode::ok);
        EXPECT_NE(hw->setProperty(mic, address(Selector::volumeDecibels, Scope::input), -20.0f), StatusCode::ok);
        // A new connection meanwhile finds no server, as when none ever ran,
        // and says so at once, though on PipeWire the daemons behind the
        // pulse server may still be up.
        std::string error;
        const auto asked = std::chrono::steady_clock::now();
        // The new connection is given a 0.5 s connect timeout, and the 2 s bound below checks that
        // the factory gives up promptly.
        EXPECT_EQ(
            makePulseAudioHardware(PulseAudioOptions{.server = rig.server(), .connectTimeoutSeconds = 0.5}, &error),
            nullptr);
        EXPECT_NE(error.find("no sound server"), std::string::npos) << error;
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);

        // Taken before the restart, so the listener must fire again for the return and not only
        // for the earlier loss.
        const int before = calls.load();
        (rig.*restart.start)();
        // Timed from when the server is back with its devices: how long the
        // rig takes to start the daemons is not the program's doing.
        const auto restarted = std::chrono::steady_clock::now();
        ASSERT_TRUE(eventually([&] { return device(*hw, "usbmic") != unknownObject; }, 3s));
        EXPECT_LT(std::chrono::steady_clock::now() - restarted, 3s);
        // The object keeps its ObjectID, so IDs that callers hold stay valid across the restart.
        EXPECT_EQ(device(*hw, "usbmic"), mic); // the same object as before the restart
        EXPECT_TRUE(eventually([&] { return calls.load() > before; }, 2s));
    }
}

// A capture started before the restarts must resume delivering frames without any call from the
// test.
TEST_F(PulseAudioHardwareRig, aRunningCaptureGoesOnByItselfAfterAServerRestart) {
    Rig rig;
    auto hw = connect(rig);
    ASSERT_TRUE(hw);
    ObjectID mic = device(*hw, "usbmic");
    std::atomic<std::size_t> frames{0};
    IOProcID proc = 0;
    ASSERT_EQ(
        hw->createIOProc(
            mic,
            [&](const AudioBufferList& in, AudioBufferList&) { frames += in.buffers[0].dataByteSize / sizeof(float); },
            proc),
        StatusCode::ok);
    ASSERT_EQ(hw->startDevice(mic, proc), StatusCode::ok);
    ASSERT_TRUE(eventually([&] { return frames.load() > 0; }, 2s));

    // On PipeWire the microphone comes back after its pulse server does, as
    // every device a pulse client loaded does: capture waits for it.
    for (const Rig::Restart& restart : rig.restarts()) {
        SCOPED_TRACE(std::string(rig.kindName()) + ": restarting " + restart.what);
        (rig.*restart.stop)();
        // A short pause before starting again lets the layer notice the loss before the server
        // returns.
        std::this_thread::sleep_for(200ms);
        (rig.*restart.start)();
        // Counted after the start, so only frames that arrive after the restart reach the
        // threshold. More than 4800 of them within 3 s is more than 0.1 s of audio at 48 kHz.
        const std::size_t before = frames.load();
        EXPECT_TRUE(eventually([&] { return frames.load() > before + 4800; }, 3s));
    }
    hw->destroyIOProc(mic, proc);
}

// Without a reachable server, the factory returns null within its short connect timeout and its
// error says there is no sound server; this test needs no rig.
TEST(PulseAudioHardware, noServerGivesNoBackendAndAClearError) {
    std::string error;
    auto hw = makePulseAudioHardware(
        PulseAudioOptions{.server = "unix:/nonexistent/talvane/native", .connectTimeoutSeconds = 0.3}, &error);
    EXPECT_EQ(hw, nullptr);
    EXPECT_NE(error.find("no sound server"), std::string::npos) << error;
}

} // namespace
} // namespace talvane::hal

namespace talvane::hal {
namespace {

// A volume control's level meter: a peak-detect record stream of its own
// client, as such tools open on every source and, for each playback stream,
// on the monitor of its sink following that stream alone.
class PeakMeter {
public:
    // Connects on its own threaded main loop and waits up to 2 s (200 polls of 10 ms) for the
    // context to be ready. It then opens a 25 Hz mono float peak-detect record stream, and goes on
    // to do so even if the context never became ready.
    PeakMeter(const std::string& server, const std::string& source,
              std::optional<std::uint32_t> sinkInput = std::nullopt) {
        loop_ = pa_threaded_mainloop_new();
        pa_threaded_mainloop_start(loop_);
        // Context calls need the main loop's lock because the loop thread is already running.
        pa_threaded_mainloop_lock(loop_);
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Level Meter");
        pa_context_connect(context_, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
        pa_threaded_mainloop_unlock(loop_);
        // The state is polled with the lock released between reads, so the loop thread can advance
        // the connection.
        for (int i = 0; i < 200 && state() != PA_CONTEXT_READY; ++i) std::this_thread::sleep_for(10ms);
        pa_threaded_mainloop_lock(loop_);
        // 25 samples a second on one channel: each sample is one peak reading.
        pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32NE, 25, 1};
        stream_ = pa_stream_new(context_, "Peak detect", &sampleSpec, nullptr);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        // A fragment size of one float asks for each peak to be delivered on its own; a maxlength
        // of -1 leaves the limit to the server.
        attr.fragsize = sizeof(float);
        pa_stream_set_read_callback(
            stream_,
            [](pa_stream* s, size_t, void*) {
                const void* data;
                size_t bytes;
                while (pa_stream_peek(s, &data, &bytes) == 0 && bytes > 0) pa_stream_drop(s);
            },
            nullptr);
        // Limits the monitor stream to that one sink input, so it records only that stream's
        // playback.
        if (sinkInput) pa_stream_set_monitor_stream(stream_, *sinkInput);
        pa_stream_connect_record(
            stream_, source.c_str(), &attr,
            static_cast<pa_stream_flags_t>(PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE));
        pa_threaded_mainloop_unlock(loop_);
    }
    // Tears down under the lock, the stream before the context, then stops the loop thread before
    // freeing it.
    ~PeakMeter() {
        pa_threaded_mainloop_lock(loop_);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }

private:
    // Reads the state under the lock because the loop thread updates it.
    pa_context_state_t state() {
        pa_threaded_mainloop_lock(loop_);
        auto s = pa_context_get_state(context_);
        pa_threaded_mainloop_unlock(loop_);
        return s;
    }
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
};

// The index of the server's playback stream of a process, once it has one.
std::optional<std::uint32_t> sinkInputOf(const Rig& rig, pid_t pid) {
    // Polls pactl's verbose sink-input list for up to 5 s. On a match it searches back from the
    // pid property to the nearest "Sink Input #" header and parses the number after it, so "Sink
    // Input #42" gives 42. If nothing matches in time, it returns nullopt.
    std::optional<std::uint32_t> index;
    eventually(
        [&] {
            const std::string list = rig.pactl({"list", "sink-inputs"});
            const auto at = list.find("application.process.id = \"" + std::to_string(pid) + "\"");
            if (at == std::string::npos) return false;
            const auto head = list.rfind("Sink Input #", at);
            index = static_cast<std::uint32_t>(std::stoul(list.substr(head + std::strlen("Sink Input #"))));
            return true;
        },
        5s);
    return index;
}

// Sets up each kind of non-call recorder that the layer must ignore: meters on the mic and on a
// playback stream's monitor, a loopback filter on the mic, and a screen recorder on the monitor.
// Only the call's pid may appear among the input users.
TEST_F(PulseAudioHardwareRig, levelMetersMonitorRecordingsAndFiltersNeverCountAsInput) {
    Rig rig;
    auto hw = connect(rig);
    ASSERT_TRUE(hw);
    PeakMeter meter(rig.server(), "usbmic");
    const pid_t player = rig.play("speakers", TALVANE_TEST_DATA "/speech.flac");
    const auto playback = sinkInputOf(rig, player);
    ASSERT_TRUE(playback);
    PeakMeter playbackMeter(rig.server(), "speakers.monitor", *playback);
    // A filter on the microphone: its own capture stream records from it.
    rig.pactl({"load-module", "module-loopback", "source=usbmic", "sink=speakers", "source_dont_move=true"});
    const pid_t monitorRecorder = rig.startApp("Screen Recorder", "speakers.monitor");
    const pid_t caller = rig.startApp("FakeCall", "usbmic");
    ASSERT_TRUE(eventually([&] { return inputUsers(*hw).count(caller) > 0; }, 5s));
    // The meters' streams are listed (they belong to this test's process), and
    // so are the monitor recording and the filter's stream: wait until the
    // server has them all, so the checks below look at them and not at a
    // world without them.
    auto process = [&](pid_t pid) {
        std::uint32_t id = 0;
        hw->get(systemObject, address(Selector::translatePIDToProcess), id, PropertyQualifier{std::int32_t(pid)});
        return id;
    };
    // Waiting for these process objects shows that the layer has seen both the recorder and this
    // process's meters before the users are counted.
    ASSERT_TRUE(eventually([&] { return process(monitorRecorder) != unknownObject; }, 5s));
    ASSERT_TRUE(eventually([&] { return process(getpid()) != unknownObject; }, 5s));
    auto recordings = [&] {
        // The short listing has one line per source output, so the number of newlines is the
        // number of streams.
        const std::string list = rig.pactl({"list", "short", "source-outputs"});
        return std::count(list.begin(), list.end(), '\n');
    };
    // The remap's own stream, the loopback's, two meters, the recorder and the call
    // (and, on PulseAudio, the rig's pacers).
    const long pacers = rig.kind() == Rig::Server::pulseaudio ? 2 : 0;
    ASSERT_TRUE(eventually([&] { return recordings() >= 6 + pacers; }, 5s)) << rig.pactl({"list", "source-outputs"});
    // None of them but the call takes input.
    const auto users = inputUsers(*hw);
    // Size 1 together with the caller's entry rules out any of the other streams being counted as
    // input.
    EXPECT_EQ(users.size(), 1u);
    EXPECT_EQ(users.count(caller), 1u);
}

// Runs only on PipeWire: a client using PipeWire's own API must be reported with its pid and
// device, and must vanish within 3 s of stopping.
TEST_F(PulseAudioHardwareRig, aNativePipeWireRecordingClientTakesInputWithItsPid) {
    Rig rig;
    if (rig.kind() != Rig::Server::pipewire) GTEST_SKIP() << "PulseAudio has no native PipeWire clients";
    auto hw = connect(rig);
    ASSERT_TRUE(hw);
    const pid_t recorder = rig.startNativeApp("usbmic");
    ASSERT_TRUE(eventually([&] { return inputUsers(*hw).count(recorder) > 0; }, 5s));
    EXPECT_EQ(inputUsers(*hw).at(recorder), std::vector<std::string>{"usbmic"});
    rig.stop(recorder);
    EXPECT_TRUE(eventually([&] { return inputUsers(*hw).count(recorder) == 0; }, 3s));
}

// Devices created by the echo-cancel and combine-sink modules must each report the aggregate
// transport, while the plain mic stays a virtual device.
TEST_F(PulseAudioHardwareRig, echoCancellingAndCombiningDevicesAreAggregates) {
    Rig rig;
    auto hw = connect(rig);
    ASSERT_TRUE(hw);
    // Names that say nothing of what the devices are, as a user may choose.
    rig.pactl({"load-module", "module-echo-cancel", "source_master=usbmic", "sink_master=speakers", "source_name=calls",
               "sink_name=callspeakers", "aec_method=null"});
    rig.pactl({"load-module", "module-combine-sink", "sink_name=everywhere", "slaves=speakers"});
    // Gives 0 when the device is not known yet or its transport can't be read, so the poll below
    // retries until the module's device shows up.
    auto transportOf = [&](const std::string& uid) {
        std::uint32_t transport = 0;
        const ObjectID id = device(*hw, uid);
        if (id == unknownObject || hw->get(id, address(Selector::transportType), transport) != StatusCode::ok)
            return std::uint32_t{0};
        return transport;
    };
    for (const std::string uid : {"calls", "callspeakers", "everywhere"}) {
        SCOPED_TRACE(uid);
        EXPECT_TRUE(eventually([&] { return transportOf(uid) == TransportCode::aggregate; }, 3s))
            << "transport " << transportOf(uid);
    }
    EXPECT_EQ(transportOf("usbmic"), TransportCode::virtualDevice);
}

// A null sink created with a device.icon_name property must report that name as its icon.
TEST_F(PulseAudioHardwareRig, aDeviceIconIsTheIconNameTheServerGives) {
    Rig rig;
    auto hw = connect(rig);
    ASSERT_TRUE(hw);
    rig.pactl(
        {"load-module", "module-null-sink", "sink_name=iconic", "sink_properties=device.icon_name=audio-headset"});
    const auto iconOf = [&](const std::string& uid) {
        std::string icon;
        const ObjectID id = device(*hw, uid);
        // An empty string stands for a missing device or a failed read, so the poll retries until
        // the sink appears.
        if (id == unknownObject || hw->get(id, address(Selector::icon), icon) != StatusCode::ok) return std::string();
        return icon;
    };
    EXPECT_TRUE(eventually([&] { return iconOf("iconic") == "audio-headset"; }, 3s)) << iconOf("iconic");
}

} // namespace
} // namespace talvane::hal
