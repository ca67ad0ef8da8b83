/*
 * Tests AppModel's monitoring lifecycle, engine runs, settings and alerts against in-memory
 * hardware, a fake clock, a settings store and a main queue from ModelFixtureBase. Each test
 * registers an input, calls make(), then drives the model through worldChanged, tick, engineResult
 * and engineFailed. It then checks published values such as monitor, verdict, device, captureError
 * and live, together with the JSON lines written to the report. Results and failures carry a run
 * number, and only those of the current engineRun take effect. AppModelAlertsTest adds a call in
 * progress and collects bubble and notification callbacks.
 */
#include "Talvane/app/AppModel.hpp"

#include "core/checks/FixPlan.hpp"
#include "core/diagnosis/Hints.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "tests/Talvane/app/ModelFixtureBase.hpp"
#include "tests/core/diagnosis/DiagnosisFixtures.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace talvane {
namespace {

class AppModelTest : public testing::ModelFixtureBase {
protected:
    // Builds the model with the fixture's environment, so the store, clock and hardware the test
    // inspects are the ones the model uses.
    void make(LaunchOptions options = {}) { makeModel(std::move(options), environment()); }
};

// Timeline: the call starts at t=0, settles after 3 s (checked at 3.1), ends at 3.1, is still
// followed at 4.1 and goes idle at 4.7, which is 3.1 + 1.0 + 0.6 and past the 1.5 s linger.
TEST_F(AppModelTest, ACallIsFollowedFromItsStartToOneAndAHalfSecondsAfterItEnds) {
    input("usbmic");
    make();
    model->start();
    model->worldChanged(worldWith({caller()}));
    EXPECT_EQ(model->monitor.peek(), MonitorState::listening("USB Microphone", "FakeCall"));
    EXPECT_TRUE(model->callPending.peek()) << "a call is not settled before 3 s";
    ASSERT_TRUE(model->engine());
    EXPECT_EQ(model->engineRun(), 1);
    EXPECT_EQ(model->device.peek(), mic());

    clock->advance(3.1);
    model->tick();
    EXPECT_FALSE(model->callPending.peek());
    EXPECT_EQ(model->engineRun(), 1) << "the same device keeps its engine";

    model->worldChanged(worldWith({}));
    clock->advance(1.0);
    model->tick();
    EXPECT_TRUE(model->monitor.peek().isActive()) << "the target outlives the call by 1.5 s";
    clock->advance(0.6);
    model->tick();
    model->tick();
    EXPECT_EQ(model->monitor.peek(), MonitorState::idle());
    EXPECT_FALSE(model->engine());
    EXPECT_EQ(model->verdict.peek(), Verdict::idle());

    // Three monitoring lines: idle at start, auto with device and app for the call, and idle again
    // when it ends.
    const auto lines = reportLines("monitoring");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], (nlohmann::json{{"event", "monitoring"}, {"state", "idle"}, {"t", 0}}));
    EXPECT_EQ(lines[1]["state"], "auto");
    EXPECT_EQ(lines[1]["device"], "USB Microphone");
    EXPECT_EQ(lines[1]["app"], "FakeCall");
    EXPECT_EQ(lines[2]["state"], "idle");
    EXPECT_DOUBLE_EQ(lines[2]["t"].get<double>(), 4.7);
}

// With access denied, monitoring goes straight to noAccess and a poor verdict, without asking for
// the microphone and without starting an engine.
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
    // One request comes from worldChanged and one from tick, because the answer stays
    // undetermined.
    EXPECT_EQ(hw->microphoneRequests(), 2) << "every tick with a target asks again";
    EXPECT_EQ(model->monitor.peek(), MonitorState::idle()) << "the state waits for the answer";
    EXPECT_FALSE(model->engine());

    // Once granted, the answer's tick starts listening.
    hw->setMicrophoneAnswer(AuthorizationStatus::authorized);
    model->tick();
    // Draining the main queue delivers the permission answer, and the tick it triggers starts the
    // engine.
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
    // run - 1 is a stale run, so its poor verdict is dropped and the verdict stays idle.
    model->engineResult(Meters(), poor, poor, {}, true, run - 1);
    EXPECT_EQ(model->verdict.peek(), Verdict::idle());
    model->engineResult(Meters(), poor, poor, {}, true, run);
    EXPECT_EQ(model->verdict.peek(), poor);
    // Applying the current run's verdict writes a verdict report line that names the clipping
    // issue.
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
    // run + 1 is not the current run, so the engine survives.
    model->engineFailed("it is gone", run + 1, mic());
    EXPECT_TRUE(model->engine()) << "a failure of another run changes nothing";
    model->engineFailed("it is gone", run, mic());
    EXPECT_FALSE(model->engine());
    // The error text puts the device name in front of the engine's reason, and the same text is
    // reported as an error event.
    EXPECT_EQ(model->captureError.peek(), "Couldn't listen to USB Microphone: it is gone");
    EXPECT_EQ(
        reportLines().back(),
        (nlohmann::json{{"event", "error"}, {"message", "Couldn't listen to USB Microphone: it is gone"}, {"t", 0}}));
    // A tick after the failure neither bumps engineRun nor builds a new engine for the same
    // device.
    model->tick();
    EXPECT_EQ(model->engineRun(), run);
    EXPECT_FALSE(model->engine());
}

TEST_F(AppModelTest, AStreamTheSoundServerRefusesIsToldInItsOwnWords) {
    input("usbmic");
    // Makes starting the device fail with badObject; the message then shows that status's own
    // description in parentheses.
    hw->failOperation(hal::InMemoryAudioHardware::Operation::startDevice, hal::StatusCode::badObject);
    make();
    model->start();
    model->worldChanged(worldWith({caller()}));
    settle();
    const std::string text =
        "Couldn't listen to USB Microphone: the sound server refused the recording stream (No such entity)";
    EXPECT_EQ(model->captureError.peek(), text);
    const auto errors = reportLines("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]["message"], text);
}

TEST_F(AppModelTest, AnEngineIsReplacedWhenTheDeviceOrItsRateChanges) {
    struct Case {
        std::optional<DeviceFacts> old, wanted;
        bool replaced;
    };
    // Cases: nothing to nothing keeps; a device appearing or disappearing replaces; the same mic
    // keeps; a different uid replaces; 48000 to 44100 replaces; a rate of 0 does not count as a
    // change.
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
    // The switch to 44100 Hz starts run 2, and a later report of rate 0 leaves run 2 in place.
    model->worldChanged(worldWith({caller()}, {mic("usbmic", 44100)}));
    EXPECT_EQ(model->engineRun(), 2);
    model->worldChanged(worldWith({caller()}, {mic("usbmic", 0)}));
    EXPECT_EQ(model->engineRun(), 2);
}

TEST_F(AppModelTest, SettingsAreReadAtCreationAndWrittenOnEveryAssignment) {
    store->set("deviceChoice", "stored");
    store->set("listenAlways", true);
    store->set("notifications", 1);
    store->set("dismissedTips", nlohmann::json::array({"a"}));
    LaunchOptions options;
    // A deviceUID from the launch options wins over the stored choice for this run only.
    options.deviceUID = "given";
    make(options);
    EXPECT_EQ(model->deviceChoice.peek(), DeviceChoice::device("given"));
    EXPECT_TRUE(model->listenAlways.peek());
    EXPECT_TRUE(model->notificationsOn.peek());
    EXPECT_FALSE(model->recordCalls.peek());
    // After creation the store no longer holds dismissedTips, although one was stored before
    // make().
    EXPECT_FALSE(store->object("dismissedTips"));
    EXPECT_EQ(store->string("deviceChoice"), "stored") << "the run's uid leaves the stored choice alone";

    input("usbmic");
    // world.set alone does not tick, so any change of monitor below comes from a setter that
    // ticked.
    model->world.set(worldWith({}));
    model->setNotificationsOn(false);
    EXPECT_EQ(store->object("notifications"), false);
    EXPECT_EQ(model->monitor.peek(), MonitorState::idle()) << "the notifications setting does not tick";
    // Automatic is stored as no key at all, and with listenAlways on, the tick listens to the USB
    // microphone with no app.
    model->setDeviceChoice(DeviceChoice::automatic());
    EXPECT_FALSE(store->object("deviceChoice"));
    EXPECT_EQ(model->monitor.peek(), MonitorState::listening("USB Microphone", std::nullopt));
    // With no call in the world, turning listenAlways off drops back to idle.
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
    // A uid that is not in the world marks the choice missing; choosing usbmic, which is present,
    // clears the mark.
    EXPECT_TRUE(model->choiceIsMissing.peek());
    model->setDeviceChoice(DeviceChoice::device("usbmic"));
    EXPECT_FALSE(model->choiceIsMissing.peek());
    EXPECT_EQ(model->currentMicUID(), "usbmic");
}

// Values print with one decimal, so 1.54 becomes 1.5 and -24.46 becomes -24.5; pause and snr, left
// unset here, print as a dash.
TEST_F(AppModelTest, TheMeterSummaryNamesEveryMeter) {
    Meters meters;
    meters.recentVoiceSeconds = 1.54;
    meters.recentSureSeconds = 0.8;
    meters.recentSpeechWindows = 2;
    meters.activeLevelDB = -24.46f;
    meters.levelDB = -30;
    meters.floorDB = -61;
    EXPECT_EQ(AppModel::meterSummary(meters),
              "voice=1.5 sure=0.8 windows=2 level=-24.5 now=-30.0 floor=-61.0 pause=- snr=-");
}

// Fixture with a call in progress on usbmic and notifications on; bubble actions and notification
// requests are captured in vectors, and run holds the engine run the call started.
class AppModelAlertsTest : public AppModelTest {
protected:
    void SetUp() override {
        AppModelTest::SetUp();
        input("usbmic");
        make();
        model->onBubble = [this](const BubbleRule::Action& action) { actions.push_back(action); };
        model->notify = [this](const NotificationRequest& n) { notifications.push_back(n); };
        model->setNotificationsOn(true);
        model->worldChanged(worldWith({caller()}));
        run = model->engineRun();
    }
    // A poor verdict whose top finding for the given issue is itself marked poor, built with
    // usbmic's context.
    Verdict poor(Issue issue) const {
        Verdict v;
        v.level = VerdictLevel::poor;
        v.top = Hints::finding(issue, Meters(), model->makeContext(mic()));
        v.top->level = VerdictLevel::poor;
        return v;
    }
    // Feeds v as both verdicts for the current run; newAudio false stands for a tick that carried
    // no new samples.
    void result(const Verdict& v, const Meters& meters = Meters(), bool newAudio = true) {
        model->engineResult(meters, v, v, {}, newAudio, run);
    }
    // 3.1 s passes the 3 s settle threshold, and the tick marks the call as settled.
    void settleCall() {
        clock->advance(3.1);
        model->tick();
    }
    // Issue names of every report line with that event, in the order they were written.
    std::vector<std::string> events(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& line : reportLines()) {
            if (line["event"] == name) out.push_back(line["issue"]);
        }
        return out;
    }

    std::vector<BubbleRule::Action> actions;
    std::vector<NotificationRequest> notifications;
    std::int64_t run = 0;
};

// Before the call settles, a poor result posts nothing and marks nothing in the gate; after it
// settles, the first poor clipping posts one notification and one bubble.
TEST_F(AppModelAlertsTest, APoorIssueIsNotifiedAndBubbledOncePerSettledCall) {
    result(poor(Issue::clipping));
    EXPECT_TRUE(notifications.empty()) << "nothing before the call is settled";
    EXPECT_TRUE(events("bubble").empty());
    EXPECT_TRUE(model->gate.peek().notified.empty()) << "a pending call leaves the issue free";

    settleCall();
    result(poor(Issue::clipping));
    const Finding finding = *poor(Issue::clipping).top;
    EXPECT_EQ(notifications, (std::vector<NotificationRequest>{{"issue.clipping", finding.title, finding.hint}}));
    EXPECT_EQ(events("bubble"), std::vector<std::string>{"clipping"});
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions.back(), BubbleRule::Action::show(finding));

    // An idle verdict in between does not re-arm the issue, so the repeat within this call is
    // still held back.
    result(Verdict::idle());
    result(poor(Issue::clipping));
    EXPECT_EQ(notifications.size(), 1u) << "once per call";
    EXPECT_EQ(events("bubble").size(), 1u);

    // Going idle ends the call: the rules forget, the bubble goes, the timeline empties.
    model->worldChanged(worldWith({}));
    // 2 s is more than the 1.5 s linger after the call ends, so this tick goes idle.
    clock->advance(2);
    model->tick();
    ASSERT_EQ(model->monitor.peek(), MonitorState::idle());
    EXPECT_EQ(actions.back(), BubbleRule::Action::hide());
    EXPECT_EQ(model->timeline.appended, 0);
    EXPECT_TRUE(model->gate.peek().notified.empty());
    EXPECT_TRUE(model->bubble.peek().notified.empty());
}

// With notifications off, nothing is posted and the gate stays unmarked; with a null notify
// callback, nothing is posted even with notifications on.
TEST_F(AppModelAlertsTest, NotificationsOffOrNoServiceMeanNothingIsPosted) {
    settleCall();
    model->setNotificationsOn(false);
    result(poor(Issue::clipping));
    EXPECT_TRUE(notifications.empty());
    EXPECT_TRUE(model->gate.peek().notified.empty());

    model->setNotificationsOn(true);
    model->notify = nullptr;
    result(poor(Issue::tooQuiet));
    EXPECT_TRUE(notifications.empty());
}

TEST_F(AppModelAlertsTest, NotRightIsReportedOnlyWhileABubbleShows) {
    // With no bubble showing, notRight writes no report and the bubble stays hidden.
    model->notRight();
    EXPECT_TRUE(events("notRight").empty());
    EXPECT_EQ(actions.back(), BubbleRule::Action::hide());
    settleCall();
    result(poor(Issue::tooLoud));
    ASSERT_EQ(actions.back().kind, BubbleRule::Action::Kind::show);
    // With tooLoud shown, notRight reports that issue and hides the bubble.
    model->notRight();
    EXPECT_EQ(events("notRight"), std::vector<std::string>{"tooLoud"});
    EXPECT_EQ(actions.back(), BubbleRule::Action::hide());
}

TEST_F(AppModelAlertsTest, TheTimelineRunsInTheModelWhileThePanelIsHiddenAndMovesWithIt) {
    Meters meters;
    meters.tick.clipped = true;
    meters.activeLevelDB = -20.4f;
    // Three results while the panel is hidden grow only the model's timeline.
    for (int i = 0; i < 3; ++i) result(Verdict::idle(), meters);
    EXPECT_EQ(model->timeline.appended, 3);
    EXPECT_EQ(model->live.timeline.peek().appended, 0) << "live values are left alone while hidden";
    EXPECT_EQ(model->live.meters.peek(), Meters());
    EXPECT_TRUE(model->live.parts.peek().empty());

    // Showing the panel copies the model's timeline and marks into the live values, which then
    // update with each result.
    model->setPanelVisible(true);
    EXPECT_EQ(model->live.timeline.peek().appended, 3);
    EXPECT_TRUE(model->live.marks.peek().clipped);
    result(Verdict::idle(), meters);
    EXPECT_EQ(model->live.timeline.peek().appended, 4);
    EXPECT_EQ(model->live.meters.peek(), meters);
    EXPECT_EQ(model->live.numbers.peek().levelDB, -20.0f);
    EXPECT_EQ(model->live.rows.peek().size(), 11u);
    ASSERT_EQ(model->live.parts.peek().size(), 3u);
    EXPECT_EQ(model->live.parts.peek()[0].rating.part, Part::voice);

    // After hiding, the model carries on from the live timeline's count of 4, so the next result
    // makes 5.
    model->setPanelVisible(false);
    result(Verdict::idle(), meters);
    EXPECT_EQ(model->timeline.appended, 5) << "the model carries on from the live timeline";
}

TEST_F(AppModelAlertsTest, PartLinesFollowANewVerdictAtOnceAndOtherwiseOnceASecond) {
    // The 0.8 input volume feeds the fix plan checked at the end.
    model->inputVolume.set(0.8f);
    model->setPanelVisible(true);
    result(Verdict::idle());
    const auto quiet = model->live.parts.peek();
    ASSERT_EQ(quiet.size(), 3u);

    // Within a second the same verdict keeps the lines; after it they follow the meters.
    clock->advance(0.5);
    result(Verdict::idle(), testing::speakingMeters());
    EXPECT_EQ(model->live.parts.peek(), quiet);
    clock->advance(0.6);
    result(Verdict::idle(), testing::speakingMeters());
    const auto speaking = model->live.parts.peek();
    EXPECT_NE(speaking, quiet);

    // A new verdict rebuilds them at once, with the remedy for its finding.
    result(poor(Issue::clipping), testing::speakingMeters());
    const auto clipped = model->live.parts.peek();
    const auto decided = std::find_if(clipped.begin(), clipped.end(), [](const PartLine& line) {
        return line.rating.finding && line.rating.finding->issue == Issue::clipping;
    });
    ASSERT_NE(decided, clipped.end());
    // The fix must equal FixPlan::fix for that finding with usbmic's context and the 0.8 volume,
    // and it must be present.
    EXPECT_EQ(decided->fix, FixPlan::fix(*decided->rating.finding, model->makeContext(mic()), 0.8f));
    EXPECT_TRUE(decided->fix);
}

// Clear full-band speech whose low band sits 6 dB over the middle.
Meters clearSpeech() {
    Meters m = testing::speakingMeters();
    m.voiceSpectrum = testing::spectrum(24000, {{0, -60}, {80, -54}, {250, -60}});
    return m;
}

TEST_F(AppModelAlertsTest, ToneIsLearnedFromNewAudioOnlyAndSavedAtOnceWhenItBecomesTrusted) {
    // Starts the baseline 0.04 s of voice short of readySeconds, so one more clear-speech result
    // with new audio makes it ready.
    model->toneBaselines["usbmic"] = ToneBaseline{-2.0f, ToneBaseline::readySeconds - 0.04};
    // Reads the baseline back from the store rather than from the model, to see what was actually
    // written.
    const auto stored = [&] { return Settings(store).toneBaselines()["usbmic"]; };

    result(Verdict::idle(), clearSpeech(), false);
    EXPECT_DOUBLE_EQ(model->toneBaselines["usbmic"].voiceSeconds, ToneBaseline::readySeconds - 0.04)
        << "a tick without new samples teaches nothing";
    model->engineResult(clearSpeech(), Verdict::idle(), Verdict::idle(), {}, true, run - 1);
    EXPECT_DOUBLE_EQ(model->toneBaselines["usbmic"].voiceSeconds, ToneBaseline::readySeconds - 0.04)
        << "nor does a result of an engine that was replaced";
    // Not ready yet, so the context carries no baseline.
    EXPECT_FALSE(model->makeContext(mic()).toneBaselineDB);

    // After a second of clock time, a result with new audio adds enough voice to cross
    // readySeconds.
    clock->advance(1);
    result(Verdict::idle(), clearSpeech());
    ASSERT_TRUE(model->toneBaselines["usbmic"].ready());
    EXPECT_TRUE(stored().ready()) << "becoming trusted is saved at once";
    EXPECT_EQ(model->makeContext(mic()).toneBaselineDB, model->toneBaselines["usbmic"].ready());

    // A voice judged boomy teaches nothing; otherwise learning goes on but is
    // written at most every 30 s.
    clock->advance(1);
    // A poor clipping verdict whose also list holds a boomy finding; a boomy finding anywhere in
    // the verdict is enough to stop learning.
    Verdict boomy = poor(Issue::clipping);
    boomy.also.push_back(*poor(Issue::boomy).top);
    const double before = model->toneBaselines["usbmic"].voiceSeconds;
    result(boomy, clearSpeech());
    EXPECT_DOUBLE_EQ(model->toneBaselines["usbmic"].voiceSeconds, before);
    result(Verdict::idle(), clearSpeech());
    EXPECT_GT(model->toneBaselines["usbmic"].voiceSeconds, before);
    // Learning went on in memory, but the store still holds the earlier value because the last
    // write was less than 30 s ago.
    EXPECT_DOUBLE_EQ(stored().voiceSeconds, before);
    clock->advance(30);
    // 30 s later, the next result writes the learned baseline to the store.
    result(Verdict::idle(), clearSpeech());
    EXPECT_DOUBLE_EQ(stored().voiceSeconds, model->toneBaselines["usbmic"].voiceSeconds);
}

TEST_F(AppModelTest, StoredToneBaselinesAreReadAtStart) {
    // Saving to the store before make() checks that creation reads baselines per microphone uid.
    Settings(store).saveToneBaselines({{"usbmic", ToneBaseline{-3.0f, 200}}});
    make();
    EXPECT_EQ(model->makeContext(mic()).toneBaselineDB, -3.0f);
    // Another microphone uid has no stored baseline, so its context has none.
    EXPECT_FALSE(model->makeContext(mic("other")).toneBaselineDB);
}

} // namespace
} // namespace talvane
