/*
 * Tests PanelState, the view state of the panel, both as it is built from a running AppModel
 * through RecordingFixture and through its own calculations on hand-filled fields. The
 * model-backed tests drive calls and recordings with the fixture's clock and then read fromModel
 * or forPanel. The tests without a model fill PanelState fields directly. They check how the live
 * assessment picks its mode and device, when a check result counts as belonging to another
 * microphone or as stale, and how the check clock is formatted.
 */
#include "Talvane/app/PanelState.hpp"

#include "core/diagnosis/Hints.hpp"
#include "tests/Talvane/app/RecordingFixture.hpp"
#include "tests/support/CheckResults.hpp"

namespace talvane {
namespace {

using PanelStateTest = testing::RecordingFixture;

// A verdict whose only finding is the given issue at the given level.
Verdict verdictOf(Issue issue, VerdictLevel level) {
    return Verdict::fromFindings({Finding(issue, level, "title", "hint")}, VerdictLevel::good);
}

TEST_F(PanelStateTest, APendingCallShowsNothingOfTheCall) {
    make();
    // The last call is on the same microphone, so it would show if allowed.
    settledCall(5);
    // Ends a call on the same microphone, so that a last call entry exists that the panel could
    // show.
    endCall();
    ASSERT_TRUE(model->lastCallEntry());
    ASSERT_TRUE(PanelState::fromModel(*model).lastCallMic);

    // A call application picks up the microphone again, which starts a new call that is still
    // pending.
    model->worldChanged(worldWith({caller()}));
    ASSERT_TRUE(model->callPending.peek());
    model->applyResult(verdictOf(Issue::muted, VerdictLevel::fair), Meters());
    // One second of clear talk leaves the model with a live score, so the hidden fields below are
    // hidden by the pending call and not because there is no data.
    talk(1);
    ASSERT_TRUE(model->liveScore());

    const auto state = PanelState::forPanel(*model, false, false);
    EXPECT_EQ(state.monitor, MonitorState::idle());
    EXPECT_EQ(state.verdict, Verdict::idle());
    EXPECT_FALSE(state.device);
    EXPECT_FALSE(state.lastCallMic);
    EXPECT_FALSE(state.liveScore);
    EXPECT_FALSE(state.topFix);
    EXPECT_FALSE(state.topLimit);

    // Once settled, the same model shows the call.
    pass(3.1);
    // After 3.1 s more the call has settled. The muted verdict is applied again because talk() fed
    // good verdicts over it, and the check below wants a fix to show.
    model->applyResult(verdictOf(Issue::muted, VerdictLevel::fair), Meters());
    const auto settled = PanelState::forPanel(*model, true, false);
    EXPECT_EQ(settled.monitor, MonitorState::listening("USB Microphone", "FakeCall"));
    EXPECT_EQ(settled.device, mic());
    EXPECT_TRUE(settled.liveScore);
    EXPECT_EQ(settled.topFix, Fix::unmute());
    EXPECT_TRUE(settled.pinned);
}

// A good verdict and a poor one both hide the score, so the score appears only at the fair level.
TEST_F(PanelStateTest, TheLiveScoreShowsOnlyWithAFairVerdict) {
    make();
    settledCall(5);
    ASSERT_TRUE(model->liveScore());
    const struct {
        VerdictLevel level;
        bool score;
    } cases[] = {{VerdictLevel::good, false}, {VerdictLevel::fair, true}, {VerdictLevel::poor, false}};
    for (const auto& c : cases) {
        model->applyResult(verdictOf(Issue::noisy, c.level), Meters());
        EXPECT_EQ(PanelState::fromModel(*model).liveScore.has_value(), c.score) << name(c.level);
    }
}

TEST_F(PanelStateTest, RecordingNotesAndTheLastMemoFollowTheModel) {
    // Passing true stores recordCalls, so a settled call is recorded and the panel carries the
    // recording note.
    make(true);
    settledCall(4);
    EXPECT_EQ(PanelState::forPanel(*model, false, false).recordNote, "This call is being recorded");
    endCall();
    EXPECT_FALSE(PanelState::forPanel(*model, false, false).recordNote);

    // The first toggle starts a memo recording and the second stops it, which leaves it as the
    // last memo until closeLastMemo clears it.
    model->toggleRecording();
    auto state = PanelState::forPanel(*model, false, false);
    EXPECT_TRUE(state.recording);
    EXPECT_EQ(state.playNote, "Play after the recording");
    model->toggleRecording();
    state = PanelState::forPanel(*model, false, false);
    ASSERT_TRUE(state.lastMemo);
    EXPECT_EQ(state.lastMemo->id, *model->lastMemoID.peek());
    EXPECT_EQ(state.lastMemo->kind, HistoryEntry::Kind::recording);
    model->closeLastMemo();
    EXPECT_FALSE(PanelState::forPanel(*model, false, false).lastMemo);
}

// The table shows that the shown device follows the mode. While listening or checking, it is the
// current device (usb). While idle or without access, a known last call switches to lastCall mode
// with that call's microphone (builtIn). With no last call, idle mode keeps usb.
TEST(PanelStateAssessment, TheModeAndDeviceFollowTheMonitor) {
    const DeviceFacts usb{"usb", "USB Mic", Transport::usb, 48000, 1, false, true};
    const DeviceFacts builtIn{"built", "Built-in Mic", Transport::builtIn, 48000, 1, false, true};
    HistoryEntry lastCall;
    lastCall.app = "Meet";

    const struct {
        MonitorState monitor;
        bool recording;
        bool withLastCallMic;
        Assessment::Mode mode;
        std::optional<DeviceFacts> device;
    } cases[] = {
        {MonitorState::listening("USB Mic", "Zoom"), false, true, Assessment::Mode::call("Zoom"), usb},
        {MonitorState::listening("USB Mic", std::nullopt), false, false, Assessment::Mode::always(), usb},
        {MonitorState::listening("USB Mic", std::nullopt), true, false, Assessment::Mode::recording(), usb},
        {MonitorState::checking("USB Mic"), false, true, Assessment::Mode::checking(), usb},
        {MonitorState::idle(), false, true, Assessment::Mode::lastCall("Meet"), builtIn},
        {MonitorState::noAccess(), false, true, Assessment::Mode::lastCall("Meet"), builtIn},
        {MonitorState::idle(), false, false, Assessment::Mode::idle(), usb},
    };
    for (const auto& c : cases) {
        PanelState state;
        state.monitor = c.monitor;
        state.recording = c.recording;
        state.device = usb;
        state.inputs = {usb, builtIn};
        state.defaultInput = usb;
        if (c.withLastCallMic) {
            state.lastCallMic = builtIn;
            state.lastCall = lastCall;
        }
        const auto assessment = state.liveAssessment();
        // A PanelState whose access is left unset gives granted access in every case of the table.
        const auto expected = Assessment::make(Assessment::Access::granted, c.mode, c.device, true, state.verdict,
                                               std::nullopt, std::nullopt, std::nullopt);
        EXPECT_EQ(assessment, expected) << c.monitor.description();
    }

    // Without any microphone the assessment says so; access maps as the system reports it.
    PanelState none;
    // With no inputs at all, the assessment has no device and a false flag. A notDetermined system
    // status maps to notAsked.
    none.access = AuthorizationStatus::notDetermined;
    EXPECT_EQ(none.liveAssessment(),
              Assessment::make(Assessment::Access::notAsked, Assessment::Mode::idle(), std::nullopt, false,
                               Verdict::idle(), std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(PanelState::accessOf(AuthorizationStatus::restricted), Assessment::Access::denied);
    // Restricted and denied both map to denied.
    EXPECT_EQ(PanelState::accessOf(AuthorizationStatus::denied), Assessment::Access::denied);
}

} // namespace
} // namespace talvane

namespace talvane {
namespace {

// A check result measured on this mic at the given volume, noting which microphone uid the check
// started with.
CheckResultState checked(const DeviceFacts& mic, std::optional<float> volume, std::optional<std::string> startedWith) {
    CheckResultState r = testing::checkResultOn(mic, volume);
    r.startedWith = std::move(startedWith);
    return r;
}

// The current uid is compared both with startedWith and with the measured uid "A". It is another
// mic only when it matches neither. For example, "C" against "B" and "A" gives true, while none
// against none matches startedWith and gives false.
TEST(PanelStateResult, IsForAnotherMicOnlyWhenTheCurrentOneIsNeitherStartedWithNorMeasured) {
    const DeviceFacts a{"A", "A Mic", Transport::usb, 48000, 1, false, true};
    const std::optional<std::string> none;
    const struct {
        std::optional<std::string> startedWith, current;
        bool other;
    } cases[] = {
        {"A", "A", false}, {"B", "A", false},   {"B", "B", false},
        {"B", "C", true},  {none, none, false}, {"A", none, true},
    };
    for (const auto& c : cases) {
        PanelState state;
        state.checkResult = checked(a, 0.5f, c.startedWith);
        state.currentMicUID = c.current;
        EXPECT_EQ(state.resultIsForOtherMic(), c.other)
            << c.startedWith.value_or("-") << " " << c.current.value_or("-");
        // The header shows the result only while it is about the current microphone.
        EXPECT_EQ(state.assessment(), c.other ? state.liveAssessment() : *state.checkAssessment());
    }
    // Without a check result, the result is never for another mic and there is no check
    // assessment.
    EXPECT_FALSE(PanelState().resultIsForOtherMic());
    EXPECT_FALSE(PanelState().checkAssessment());
}

// A volume move of 0.005 is tolerated but one of 0.01 is not. A volume known on only one side
// counts as stale, and a volume missing on both sides does not. A listed input with a changed rate
// (44100 against 48000) is stale, and with no inputs listed the rate is not compared.
TEST(PanelStateResult, IsStaleWhenTheVolumeOrRateMovedSinceTheCheck) {
    const DeviceFacts a{"A", "A Mic", Transport::usb, 48000, 1, false, true};
    DeviceFacts slower = a;
    slower.sampleRate = 44100;
    const struct {
        std::optional<float> checkedVolume, volume;
        std::vector<DeviceFacts> inputs;
        bool stale;
    } cases[] = {
        {0.5f, 0.5f, {a}, false},        {0.5f, 0.505f, {a}, false},      {0.5f, 0.51f, {a}, true},
        {0.5f, std::nullopt, {a}, true}, {std::nullopt, 0.5f, {a}, true}, {std::nullopt, std::nullopt, {a}, false},
        {0.5f, 0.5f, {slower}, true},    {0.5f, 0.5f, {}, false},
    };
    for (const auto& c : cases) {
        PanelState state;
        state.checkResult = checked(a, c.checkedVolume, "A");
        state.inputVolume = c.volume;
        state.inputs = c.inputs;
        EXPECT_EQ(state.resultIsStale(), c.stale)
            << c.checkedVolume.value_or(-1) << " " << c.volume.value_or(-1) << " " << c.inputs.size();
    }
    PanelState deviceless;
    deviceless.checkResult = checked(a, 0.5f, "A");
    deviceless.checkResult->device.reset();
    // inputVolume is unset here, which would count as stale by volume, yet a result with no device
    // is never stale.
    EXPECT_FALSE(deviceless.resultIsStale());
}

TEST(PanelStateResult, TheCheckClockReadsMinutesAndSeconds) {
    PanelState state;
    // There is no clock without a check phase.
    EXPECT_FALSE(state.checkClock());
    for (const auto& [elapsed, text] :
         std::vector<std::pair<int, std::string>>{{5, "0:05"}, {75, "1:15"}, {600, "10:00"}}) {
        // The third field is the elapsed seconds, shown as m:ss with unpadded minutes, so 75 gives
        // "1:15" and 600 gives "10:00".
        state.checkPhase = CheckPhaseState{std::nullopt, std::nullopt, elapsed, std::nullopt};
        EXPECT_EQ(state.checkClock(), text);
    }
}

} // namespace
} // namespace talvane
