/*
 * Tests AppModel against the HAL fixture: following a call, microphone authorization, engine runs
 * and their failures, settings kept in the defaults store, and the JSON-lines report. Each test
 * builds the model through make, with a manual clock, an in-memory store and a report file in a
 * fresh temporary folder. Tests drive the model with worldChanged, tick and the setters, then read
 * its observable values with peek or read the report back. Engine work runs on a serial test queue
 * installed in place of the engine's own, so settle and TearDown can wait for it and then run what
 * it posted to the main queue.
 */
#include "Talvane/AppModel.hpp"

#include "core/diagnosis/Hints.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "tests/capture/HalFixture.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace talvane {
namespace {

class AppModelTest : public testing::HalFixture {
protected:
    void SetUp() override {
        HalFixture::SetUp();
        // Installed before any model exists so every engine the test starts uses this queue;
        // TearDown puts back nullptr.
        AnalysisEngine::replaceQueueForTesting(analysis);
        char name[] = "/tmp/talvane-model-XXXXXX";
        // mkdtemp rewrites the XXXXXX in the array in place and returns that array; dir copies the
        // path before the array goes out of scope.
        dir = mkdtemp(name);
        main->drain();
    }
    void TearDown() override {
        // Stopping, draining, releasing the model, then syncing the analysis queue and draining
        // again lets engine jobs and their main-thread posts finish before the queue is swapped
        // back and the folder removed.
        if (model) model->stopForExit();
        main->drain();
        model.reset();
        analysis->sync([] {});
        main->drain();
        AnalysisEngine::replaceQueueForTesting(nullptr);
        std::filesystem::remove_all(dir);
        HalFixture::TearDown();
    }

    void make(LaunchOptions options = {}) {
        // The default path is the one reportLines reads.
        if (!options.reportPath) options.reportPath = dir + "/report.jsonl";
        model = AppModel::make(options, {.main = main,
                                         .clock = clock,
                                         .defaults = store,
                                         .defaultsFolder = {},
                                         .watcherQueue = nullptr,
                                         .playerOutputs = {}});
    }
    // Lets queued engine work and its posts to the main thread run.
    void settle() {
        analysis->sync([] {});
        main->drain();
    }

    // Defaults to a 48000 Hz USB device named USB Microphone, the name the monitor states expect.
    DeviceFacts mic(const std::string& uid = "usbmic", double rate = 48000) const {
        return DeviceFacts{uid, "USB Microphone", Transport::usb, rate, 1, false, true};
    }
    AudioWorld worldWith(std::vector<InputUser> users, std::vector<DeviceFacts> inputs = {}) const {
        AudioWorld w;
        // With no inputs given the world holds the single default mic; the first input is always
        // the default one.
        w.inputs = inputs.empty() ? std::vector<DeviceFacts>{mic()} : std::move(inputs);
        w.defaultInputUID = w.inputs.front().uid;
        w.users = std::move(users);
        return w;
    }
    // A fake app with pid 4242 named FakeCall using the given device.
    InputUser caller(const std::string& uid = "usbmic") const { return InputUser{4242, "FakeCall", {uid}, {}}; }

    std::vector<nlohmann::json> reportLines() const {
        std::ifstream in(dir + "/report.jsonl");
        std::vector<nlohmann::json> lines;
        // Every line must be a whole JSON object; parse throws on anything else and fails the
        // test.
        for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
        return lines;
    }
    std::vector<nlohmann::json> monitoringLines() const {
        std::vector<nlohmann::json> out;
        for (auto& line : reportLines()) {
            if (line["event"] == "monitoring") out.push_back(line);
        }
        return out;
    }

    // The clock starts at 100, while report times count from the model's start, so the first
    // monitoring line has t 0.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(100);
    // The analysis queue has its own clock, separate from the model's.
    std::shared_ptr<DispatchQueue> analysis = DispatchQueue::serial("test.analysis", std::make_shared<ManualClock>(0));
    std::shared_ptr<MainQueue> main = MainQueue::shared();
    std::shared_ptr<UserDefaults> store = UserDefaults::inMemory();
    std::string dir;
    std::shared_ptr<AppModel> model;
};

TEST_F(AppModelTest, ACallIsFollowedFromItsStartToOneAndAHalfSecondsAfterItEnds) {
    input("usbmic");
    make();
    model->start();
    model->worldChanged(worldWith({caller()}));
    EXPECT_EQ(model->monitor.peek(), MonitorState::listening("USB Microphone", "FakeCall"));
    // Three seconds must pass before a call counts as settled.
    EXPECT_TRUE(model->callPending.peek()) << "a call is not settled before 3 s";
    ASSERT_TRUE(model->engine());
    EXPECT_EQ(model->engineRun(), 1);
    EXPECT_EQ(model->device.peek(), mic());

    // 3.1 s is just past the settling time.
    clock->advance(3.1);
    model->tick();
    EXPECT_FALSE(model->callPending.peek());
    EXPECT_EQ(model->engineRun(), 1) << "the same device keeps its engine";

    model->worldChanged(worldWith({}));
    // The call ended at 103.1; one second later it is still inside the 1.5 s that the target
    // lasts.
    clock->advance(1.0);
    model->tick();
    EXPECT_TRUE(model->monitor.peek().isActive()) << "the target outlives the call by 1.5 s";
    // Now 1.6 s after the end, past the 1.5 s.
    clock->advance(0.6);
    model->tick();
    model->tick();
    EXPECT_EQ(model->monitor.peek(), MonitorState::idle());
    EXPECT_FALSE(model->engine());
    EXPECT_EQ(model->verdict.peek(), Verdict::idle());

    const auto lines = monitoringLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], (nlohmann::json{{"event", "monitoring"}, {"state", "idle"}, {"t", 0}}));
    EXPECT_EQ(lines[1]["state"], "auto");
    EXPECT_EQ(lines[1]["device"], "USB Microphone");
    EXPECT_EQ(lines[1]["app"], "FakeCall");
    EXPECT_EQ(lines[2]["state"], "idle");
    // 3.1 + 1.0 + 0.6 = 4.7 s after the model started.
    EXPECT_DOUBLE_EQ(lines[2]["t"].get<double>(), 4.7);
}

TEST_F(AppModelTest, DeniedAccessGivesAPoorNoAccessVerdictAndNoEngine) {
    input("usbmic");
    hw->setMicrophoneAuthorization(AuthorizationStatus::denied);
    make();
    model->worldChanged(worldWith({caller()}));
    EXPECT_EQ(model->monitor.peek(), MonitorState::noAccess());
    EXPECT_EQ(model->verdict.peek().level, VerdictLevel::poor);
    ASSERT_TRUE(model->verdict.peek().top);
    EXPECT_EQ(model->verdict.peek().top->issue, Issue::noAccess);
    EXPECT_FALSE(model->engine());
    // Denied access is final: the model never asks.
    EXPECT_EQ(hw->microphoneRequests(), 0);
}

TEST_F(AppModelTest, UndeterminedAccessIsAskedForOnlyWhileATargetExists) {
    input("usbmic");
    hw->setMicrophoneAuthorization(AuthorizationStatus::notDetermined);
    hw->setMicrophoneAnswer(AuthorizationStatus::notDetermined);
    make();
    model->worldChanged(worldWith({}));
    EXPECT_EQ(model->monitor.peek(), MonitorState::idle());
    EXPECT_EQ(hw->microphoneRequests(), 0);
    model->worldChanged(worldWith({caller()}));
    model->tick();
    // Two asks: one from worldChanged with the caller present and one from the tick; the earlier
    // world without a target asked nothing.
    EXPECT_EQ(hw->microphoneRequests(), 2) << "every tick with a target asks again";
    EXPECT_EQ(model->monitor.peek(), MonitorState::idle()) << "the state waits for the answer";
    EXPECT_FALSE(model->engine());

    // Once granted, the answer's tick starts listening.
    hw->setMicrophoneAnswer(AuthorizationStatus::authorized);
    model->tick();
    // The granted answer comes back through the main queue, so it is drained before the state is
    // checked.
    main->drain();
    EXPECT_EQ(model->monitor.peek(), MonitorState::listening("USB Microphone", "FakeCall"));
}

TEST_F(AppModelTest, ResultsOfAnotherRunAreDroppedAndTheCurrentRunsApplied) {
    input("usbmic");
    make();
    model->worldChanged(worldWith({caller()}));
    const auto run = model->engineRun();
    Verdict poor;
    poor.level = VerdictLevel::poor;
    poor.top = Hints::finding(Issue::clipping, Meters(), model->makeContext(mic()));
    // A result tagged with an earlier run is ignored and the verdict stays idle.
    model->engineResult(Meters(), poor, poor, {}, run - 1);
    EXPECT_EQ(model->verdict.peek(), Verdict::idle());
    // The current run's result replaces the verdict and is logged as a verdict line.
    model->engineResult(Meters(), poor, poor, {}, run);
    EXPECT_EQ(model->verdict.peek(), poor);
    const auto lines = reportLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["event"], "verdict");
    EXPECT_EQ(lines.back()["issue"], "clipping");
}

TEST_F(AppModelTest, AFailedEngineSaysWhyAndIsNotStartedAgainForTheSameDevice) {
    input("usbmic");
    make();
    model->worldChanged(worldWith({caller()}));
    const auto run = model->engineRun();
    // A failure tagged with a later run leaves the running engine alone.
    model->engineFailed("it is gone", run + 1, mic());
    EXPECT_TRUE(model->engine()) << "a failure of another run changes nothing";
    model->engineFailed("it is gone", run, mic());
    EXPECT_FALSE(model->engine());
    EXPECT_EQ(model->captureError.peek(), "Couldn't listen to USB Microphone: it is gone");
    EXPECT_EQ(
        reportLines().back(),
        (nlohmann::json{{"event", "error"}, {"message", "Couldn't listen to USB Microphone: it is gone"}, {"t", 0}}));
    // The failed device gets no new run on the next tick.
    model->tick();
    EXPECT_EQ(model->engineRun(), run);
    EXPECT_FALSE(model->engine());
}

TEST_F(AppModelTest, AnEngineIsReplacedWhenTheDeviceOrItsRateChanges) {
    struct Case {
        std::optional<DeviceFacts> old, wanted;
        bool replaced;
    };
    // A rate of 0 for the same device does not count as a change, while 48000 to 44100 does.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false},
        {std::nullopt, mic(), true},
        {mic(), std::nullopt, true},
        {mic(), mic(), false},
        {mic(), mic("other"), true},
        {mic("usbmic", 48000), mic("usbmic", 44100), true},
        {mic("usbmic", 48000), mic("usbmic", 0), false},
    };
    for (const auto& c : cases) EXPECT_EQ(AppModel::engineDeviceChanged(c.old, c.wanted), c.replaced);

    input("usbmic");
    make();
    model->worldChanged(worldWith({caller()}));
    model->worldChanged(worldWith({caller()}, {mic("usbmic", 44100)}));
    // The rate change to 44100 started the second run.
    EXPECT_EQ(model->engineRun(), 2);
    model->worldChanged(worldWith({caller()}, {mic("usbmic", 0)}));
    // Moving to a rate of 0 kept the second run.
    EXPECT_EQ(model->engineRun(), 2);
}

TEST_F(AppModelTest, SettingsAreReadAtCreationAndWrittenOnEveryAssignment) {
    // These are the values as stored before creation; notifications stored as the integer 1 reads
    // as on.
    store->set("deviceChoice", "stored");
    store->set("listenAlways", true);
    store->set("notifications", 1);
    store->set("dismissedTips", nlohmann::json::array({"a"}));
    LaunchOptions options;
    // The launch option wins over the stored choice for this run.
    options.deviceUID = "given";
    make(options);
    EXPECT_EQ(model->deviceChoice.peek(), DeviceChoice::device("given"));
    EXPECT_TRUE(model->listenAlways.peek());
    EXPECT_TRUE(model->notificationsOn.peek());
    EXPECT_FALSE(model->recordCalls.peek());
    // The stored dismissed tips are gone once the model has been created.
    EXPECT_FALSE(store->object("dismissedTips"));
    EXPECT_EQ(store->string("deviceChoice"), "stored") << "the run's uid leaves the stored choice alone";

    input("usbmic");
    // Set directly rather than through worldChanged, so the world changes without a tick; the
    // setters below decide whether one runs.
    model->world.set(worldWith({}));
    model->setNotificationsOn(false);
    EXPECT_EQ(store->object("notifications"), false);
    EXPECT_EQ(model->monitor.peek(), MonitorState::idle()) << "the notifications setting does not tick";
    model->setDeviceChoice(DeviceChoice::automatic());
    // Choosing automatic removes the key rather than storing a value.
    EXPECT_FALSE(store->object("deviceChoice"));
    // With listenAlways still on, the mic is listened to without any app.
    EXPECT_EQ(model->monitor.peek(), MonitorState::listening("USB Microphone", std::nullopt));
    model->setListenAlways(false);
    EXPECT_EQ(store->object("listenAlways"), false);
    EXPECT_EQ(model->monitor.peek(), MonitorState::idle());
    model->setRecordCalls(true);
    model->setLeaveOutFarEnd(true);
    EXPECT_EQ(store->object("recordCalls"), true);
    EXPECT_EQ(store->object("leaveOutFarEnd"), true);
}

TEST_F(AppModelTest, TheChosenMicrophoneMissingIsNoted) {
    make();
    model->setDeviceChoice(DeviceChoice::device("unplugged"));
    model->worldChanged(worldWith({}));
    EXPECT_TRUE(model->choiceIsMissing.peek());
    model->setDeviceChoice(DeviceChoice::device("usbmic"));
    EXPECT_FALSE(model->choiceIsMissing.peek());
    EXPECT_EQ(model->currentMicUID(), "usbmic");
}

TEST_F(AppModelTest, TheMeterSummaryNamesEveryMeter) {
    Meters meters;
    meters.recentVoiceSeconds = 1.54;
    meters.recentSureSeconds = 0.8;
    meters.recentSpeechWindows = 2;
    meters.activeLevelDB = -24.46f;
    meters.levelDB = -30;
    meters.floorDB = -61;
    // Seconds and decibels are shown with one decimal, so 1.54 becomes 1.5 and -24.46 becomes
    // -24.5; meters left unset print as -.
    EXPECT_EQ(AppModel::meterSummary(meters),
              "voice=1.5 sure=0.8 windows=2 level=-24.5 now=-30.0 floor=-61.0 pause=- snr=-");
}

} // namespace
} // namespace talvane
