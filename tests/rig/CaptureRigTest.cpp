// The capture layer on a private sound server: what the program sees of
// devices and call applications, and what it changes.

#include "capture/AudioDevices.hpp"
#include "capture/AudioError.hpp"
#include "capture/AudioWatcher.hpp"
#include "capture/InputControlsListener.hpp"
#include "platform/soundserver/PulseAudioHardware.hpp"
#include "tests/rig/Rig.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace talvane {
namespace {

const Rig::Options twoMics{.mics = {{"usbmic", "USB Microphone", 48000, 1}, {"headset", "Headset Mic", 16000, 2}}};

// A rig with the PulseAudio backend installed for the test, and a watcher
// whose latest world the test can look at.
class CaptureRig : public ::testing::Test {
protected:
    void start(Rig::Options options = {}) {
        rig_ = std::make_unique<Rig>(std::move(options));
        std::string error;
        auto backend = hal::makePulseAudioHardware(hal::PulseAudioOptions{.server = rig_->server()}, &error);
        ASSERT_TRUE(backend) << error;
        hal::install(backend);
    }
    void watch() {
        watcher_ = AudioWatcher::make([this](const AudioWorld& world) {
            std::lock_guard lock(mutex_);
            world_ = world;
            ++worlds_;
        });
        watcher_->start();
    }
    void TearDown() override {
        if (watcher_) watcher_->stop();
        watcher_.reset();
        hal::install(nullptr);
        rig_.reset();
    }
    std::optional<AudioWorld> world() {
        std::lock_guard lock(mutex_);
        return world_;
    }
    template <class F>
    bool worldBecomes(F&& f, std::chrono::milliseconds timeout) {
        return eventually(
            [&] {
                auto w = world();
                return w && f(*w);
            },
            timeout);
    }
    bool serverHasStreamOf(pid_t pid) {
        return rig_->pactl({"list", "source-outputs"})
                   .find("application.process.id = \"" + std::to_string(pid) + "\"") != std::string::npos;
    }
    static const InputUser* user(const AudioWorld& world, pid_t pid) {
        for (const auto& u : world.users)
            if (u.pid == pid) return &u;
        return nullptr;
    }

    std::unique_ptr<Rig> rig_;
    std::shared_ptr<AudioWatcher> watcher_;
    std::mutex mutex_;
    std::optional<AudioWorld> world_;
    int worlds_ = 0;
};

TEST_F(CaptureRig, inputsAreTheVirtualMicrophonesWithTheirFactsAndNeverAMonitor) {
    Rig::Options options = twoMics;
    // A microphone the rig marks as plugged in over USB.
    options.mics.push_back({"plugged", "Plugged Mic", 48000, 1, /*usb=*/true});
    start(options);
    const auto inputs = AudioDevices::inputFacts();
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[2], (DeviceFacts{"plugged", "Plugged Mic", Transport::usb, 48000, 1, false, true}));
    EXPECT_EQ(inputs[0], (DeviceFacts{"usbmic", "USB Microphone", Transport::virtual_, 48000, 1, false, true}));
    EXPECT_EQ(inputs[1], (DeviceFacts{"headset", "Headset Mic", Transport::virtual_, 16000, 2, false, true}));
    EXPECT_EQ(AudioDevices::device("speakers.monitor"), std::nullopt);
    EXPECT_EQ(AudioDevices::defaultInputUID(), "usbmic");
    EXPECT_EQ(AudioDevices::defaultOutputUID(), "speakers");
}

TEST_F(CaptureRig, aCallApplicationAppearsAndLeavesWithinSixTenthsOfASecond) {
    start();
    watch();
    ASSERT_TRUE(worldBecomes([](const AudioWorld& w) { return !w.inputs.empty(); }, 2s));

    // The clock starts when the server has the application's stream, so a
    // slow start of parecord on a loaded machine does not count.
    const pid_t app = rig_->startApp("FakeCall", "usbmic");
    ASSERT_TRUE(eventually([&] { return serverHasStreamOf(app); }, 5s));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(worldBecomes([&](const AudioWorld& w) { return user(w, app) != nullptr; }, 2s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 600ms);
    const AudioWorld seen = *world();
    const InputUser& caller = *user(seen, app);
    // No desktop entry runs parecord: the name its stream gives.
    EXPECT_EQ(caller.name, "FakeCall");
    EXPECT_EQ(caller.deviceUIDs, std::vector<std::string>{"usbmic"});
    EXPECT_EQ(caller.bundleID, std::nullopt);
    EXPECT_EQ(seen.mics.at("usbmic"), "usbmic");

    rig_->stop(app);
    ASSERT_TRUE(eventually([&] { return !serverHasStreamOf(app); }, 5s));
    const auto stopped = std::chrono::steady_clock::now();
    ASSERT_TRUE(worldBecomes([&](const AudioWorld& w) { return user(w, app) == nullptr; }, 2s));
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 600ms);
}

TEST_F(CaptureRig, volumeMuteAndDefaultInputSetThroughTheLayerShowInPactl) {
    start(twoMics);
    AudioDevices::setDefaultInput("headset");
    EXPECT_EQ(rig_->pactl({"get-default-source"}), "headset\n");
    EXPECT_EQ(AudioDevices::defaultInputUID(), "headset");

    AudioDevices::setInputVolume("headset", 0.4f);
    EXPECT_NE(rig_->pactl({"get-source-volume", "headset"}).find("/  40% /"), std::string::npos);

    const auto [before, after] = AudioDevices::stepInputVolume("headset", true);
    EXPECT_NEAR(before, 0.4f, 0.001f);
    EXPECT_GT(after, before + 0.01f);
    EXPECT_EQ(AudioDevices::inputVolume(std::string("headset")), after);

    const auto mic = AudioDevices::device("headset");
    ASSERT_TRUE(mic);
    AudioDevices::setInputMuted(*mic, true);
    EXPECT_NE(rig_->pactl({"get-source-mute", "headset"}).find("Mute: yes"), std::string::npos);
    EXPECT_EQ(AudioDevices::inputMute(*mic), true);

    EXPECT_THROW(AudioDevices::setDefaultInput("speakers.monitor"), AudioError);

    // A volume the user raised above 100 % reads as full, and a step up
    // says it cannot go further instead of cutting it back.
    // From half first: a full reading is only the raised volume's once it was
    // seen below, not a full volume read before the raise arrived.
    rig_->pactl({"set-source-volume", "usbmic", "50%"});
    ASSERT_TRUE(eventually([] { return AudioDevices::inputVolume(std::string("usbmic")).value_or(1.0f) < 0.9f; }, 2s));
    rig_->pactl({"set-source-volume", "usbmic", "150%"});
    ASSERT_TRUE(eventually([] { return AudioDevices::inputVolume(std::string("usbmic")) == 1.0f; }, 2s));
    // A step down is refused as well: it would leave a volume the undo
    // cannot put back.
    EXPECT_THROW(AudioDevices::stepInputVolume("usbmic", true), AudioError);
    EXPECT_THROW(AudioDevices::stepInputVolume("usbmic", false), AudioError);
    EXPECT_NE(rig_->pactl({"get-source-volume", "usbmic"}).find("/ 150% /"), std::string::npos);
}

TEST_F(CaptureRig, changesMadeWithPactlReachTheListenersAndTheWatcher) {
    start(twoMics);
    watch();
    const auto mic = AudioDevices::device("usbmic");
    ASSERT_TRUE(mic);
    auto queue = DispatchQueue::serial("rig.controls");
    std::atomic<int> changes{0};
    auto listener = InputControlsListener::make(*mic, queue, [&] { ++changes; });
    ASSERT_TRUE(listener);

    rig_->pactl({"set-source-volume", "usbmic", "30%"});
    EXPECT_TRUE(eventually([&] { return changes.load() > 0; }, 2s));
    EXPECT_NEAR(AudioDevices::inputVolume(*mic).value_or(-1), 0.3f, 0.001f);

    rig_->pactl({"set-default-source", "headset"});
    EXPECT_TRUE(worldBecomes([](const AudioWorld& w) { return w.defaultInputUID == "headset"; }, 2s));
    rig_->pactl({"set-source-mute", "headset", "1"});
    EXPECT_TRUE(worldBecomes([](const AudioWorld& w) { return w.inputs.size() == 2 && w.inputs[1].muted; }, 2s));
}

TEST_F(CaptureRig, aServerRestartGivesAnEmptyWorldThenTheFullWorldWithin3Seconds) {
    start(twoMics);
    watch();
    ASSERT_TRUE(worldBecomes([](const AudioWorld& w) { return w.inputs.size() == 2; }, 2s));
    const AudioWorld full = *world();

    for (const Rig::Restart& restart : rig_->restarts()) {
        SCOPED_TRACE(std::string(rig_->kindName()) + ": restarting " + restart.what);
        (rig_.get()->*restart.stop)();
        ASSERT_TRUE(worldBecomes([](const AudioWorld& w) { return w.inputs.empty(); }, 2s));
        const AudioWorld empty = *world();
        EXPECT_EQ(empty.defaultInputUID, std::nullopt);
        EXPECT_EQ(empty.defaultOutputUID, std::nullopt);
        EXPECT_TRUE(empty.users.empty());

        (rig_.get()->*restart.start)();
        // Timed from when the server is back with its devices.
        const auto restarted = std::chrono::steady_clock::now();
        ASSERT_TRUE(worldBecomes([&](const AudioWorld& w) { return w.inputs == full.inputs; }, 5s));
        EXPECT_LT(std::chrono::steady_clock::now() - restarted, 3s);
        EXPECT_TRUE(worldBecomes([](const AudioWorld& w) { return w.defaultInputUID == "usbmic"; }, 2s));
    }
}

} // namespace
} // namespace talvane
