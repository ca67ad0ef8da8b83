/*
 * Builds the panel's state from the model in two layers. fromModel reads the monitoring values
 * every view needs, and forPanel adds check, fix, settings and recording values on top. Model
 * values are read with get(); forPanel's second read of the pending flag uses peek(). The
 * remaining methods work only on the built state: which assessment to present, whether a check
 * result is stale, and the check clock text.
 */
#include "Talvane/app/PanelState.hpp"

#include "Talvane/app/AppModel.hpp"
#include "core/checks/FixPlan.hpp"

#include <cstdio>

namespace talvane {

PanelState PanelState::fromModel(const AppModel& model) {
    PanelState state;
    // While a call is still settling the panel stays as it was without one:
    // a call application that only looks at the microphone is no call yet.
    const bool pending = model.callPending.get();
    // While a call is pending, the monitor, verdict, device, last-call microphone and live score
    // all keep their idle or empty values.
    state.monitor = pending ? MonitorState::idle() : model.monitor.get();
    if (pending) {
        state.verdict = Verdict::idle();
    } else if (const auto& shown = model.shownVerdict.get()) {
        state.verdict = *shown;
    } else {
        state.verdict = model.verdict.get();
    }
    if (!pending) state.device = model.device.get();
    state.inputs = model.inputs.get();
    const auto& defaultUID = model.world.get().defaultInputUID;
    // The default input is the first input whose uid matches the default. It stays empty when
    // there is no default or no input matches.
    for (const auto& input : state.inputs) {
        if (defaultUID && input.uid == *defaultUID) {
            state.defaultInput = input;
            break;
        }
    }
    // Read for tracking: the last call changes with these.
    (void)model.lastCallID.get();
    (void)model.lastCallWhole.get();
    // lastCallEntry is read from the recorder, not from an observable value. The two reads above
    // make the panel read it again when they change.
    state.lastCall = model.lastCallEntry();
    if (!pending) {
        if (const auto uid = model.lastCallMicUID()) state.lastCallMic = model.facts(*uid);
    }
    state.access = model.access.get();
    state.captureError = model.captureError.get();
    state.recording = model.memoRequested.get();
    // The live score is computed only when the verdict is fair.
    if (!pending && state.verdict.level == VerdictLevel::fair) state.liveScore = model.liveScore();
    return state;
}

PanelState PanelState::forPanel(const AppModel& model, bool pinned, bool openAtLogin) {
    PanelState state = fromModel(model);
    // fromModel already read this flag with get(), so peek() is enough here.
    const bool pending = model.callPending.peek();
    state.checkResult = model.checkResult.get();
    state.checkPhase = model.checkPhase.get();
    // The fix status goes through the fix controller's shown form, not the stored value.
    if (const auto& status = model.fixStatus.get()) state.fixStatus = model.shownFixStatus(*status);
    state.inputVolume = model.inputVolume.get();
    state.inputMuted = model.inputMuted.get();
    state.micRecords = model.micRecords.get();
    const Verdict& live = model.verdict.get();
    // A top fix and its limit exist only when the live verdict has a top issue and no call is
    // pending. Without a device the limit says "your mic".
    if (!pending && live.top) {
        const auto& device = model.device.get();
        state.topFix = FixPlan::fix(*live.top, model.makeContext(device), state.inputVolume);
        state.topLimit = FixPlan::limit(*live.top, device ? device->name : "your mic", state.inputVolume);
    }
    state.choice = model.deviceChoice.get();
    state.choiceIsMissing = model.choiceIsMissing.get();
    state.notificationsOn = model.notificationsOn.get();
    state.listenAlways = model.listenAlways.get();
    state.showDetails = model.showDetails.get();
    state.recordCalls = model.recordCalls.get();
    state.leaveOutFarEnd = model.leaveOutFarEnd.get();
    state.memoSeconds = model.memoSeconds.get();
    if (const auto& check = model.check().running()) state.checkScore = model.checkScore(*check);
    for (const auto& [uid, take] : model.micTakes.get()) state.takes[uid] = take.overview;
    state.recordingNote = model.recordingNote.get();
    state.playNote = model.playNote();
    state.pinned = pinned;
    state.openAtLogin = openAtLogin;
    state.currentMicUID = model.currentMicUID();
    // A running check takes precedence over a call being recorded for the note.
    if (model.check().running())
        state.recordNote = finishCheckFirst;
    else if (model.callRecorded.get())
        state.recordNote = callBeingRecorded;
    if (const auto& id = model.lastMemoID.get()) {
        // The last memo is looked up among the archive's entries by id. If the entry is gone,
        // lastMemo stays empty.
        for (const auto& entry : model.archive->entries()) {
            if (entry.id == *id) {
                state.lastMemo = entry;
                break;
            }
        }
    }
    state.archiveError = model.archive->error();
    return state;
}

// Restricted and denied both count as denied, as does any value outside the enum.
Assessment::Access PanelState::accessOf(AuthorizationStatus status) {
    switch (status) {
        case AuthorizationStatus::authorized:
            return Assessment::Access::granted;
        case AuthorizationStatus::notDetermined:
            return Assessment::Access::notAsked;
        case AuthorizationStatus::restricted:
        case AuthorizationStatus::denied:
            return Assessment::Access::denied;
    }
    return Assessment::Access::denied;
}

Assessment PanelState::liveAssessment() const {
    Assessment::Mode mode = Assessment::Mode::idle();
    std::optional<DeviceFacts> shown;
    switch (monitor.kind) {
        case MonitorState::Kind::listening:
            // Listening with a call application is a call. Without one it is a recording when a
            // memo is requested, and otherwise always-on listening.
            if (monitor.app) {
                mode = Assessment::Mode::call(*monitor.app);
            } else {
                mode = recording ? Assessment::Mode::recording() : Assessment::Mode::always();
            }
            shown = device;
            break;
        case MonitorState::Kind::checking:
            mode = Assessment::Mode::checking();
            shown = device;
            break;
        case MonitorState::Kind::idle:
        case MonitorState::Kind::noAccess:
            // When nothing is monitored, the last call's microphone is shown when it is known,
            // otherwise the default input.
            if (lastCallMic) {
                mode = Assessment::Mode::lastCall(lastCall ? lastCall->app : std::nullopt);
                shown = lastCallMic;
            } else {
                shown = defaultInput;
            }
            break;
    }
    // There is a microphone when one is shown or any input is listed, even one that is not shown.
    const bool anyMic = shown.has_value() || !inputs.empty();
    return Assessment::make(accessOf(access), mode, shown, anyMic, verdict, captureError, std::nullopt, liveScore);
}

std::optional<Assessment> PanelState::checkAssessment() const {
    if (!checkResult) return std::nullopt;
    return Assessment::make(accessOf(access), Assessment::Mode::checked(), checkResult->device, true,
                            checkResult->verdict, std::nullopt, checkResult->said, checkResult->callScore);
}

bool PanelState::resultIsForOtherMic() const { return checkResult && checkResult->isForOtherMic(currentMicUID); }

Assessment PanelState::assessment() const {
    // The check result takes precedence unless it is for another microphone than the current one.
    if (checkResult && !resultIsForOtherMic()) return *checkAssessment();
    return liveAssessment();
}

bool PanelState::resultIsStale() const {
    if (!checkResult || !checkResult->device) return false;
    // A moved input volume makes the result stale. Otherwise it is stale only when the same uid
    // now has a different sample rate. A microphone no longer listed does not make it stale.
    if (MicRecord::volumeMoved(checkResult->outcome.inputVolume, inputVolume)) return true;
    const DeviceFacts& device = *checkResult->device;
    for (const auto& input : inputs) {
        if (input.uid == device.uid) return input.sampleRate != device.sampleRate;
    }
    return false;
}

std::optional<std::string> PanelState::checkClock() const {
    if (!checkPhase) return std::nullopt;
    char text[32];
    // Elapsed seconds become minutes and two-digit seconds: 125 gives "2:05".
    std::snprintf(text, sizeof text, "%d:%02d", checkPhase->elapsed / 60, checkPhase->elapsed % 60);
    return std::string(text);
}

} // namespace talvane
