#pragma once

#include "Talvane/app/MonitorState.hpp"
#include "Talvane/checks/CheckPhaseState.hpp"
#include "Talvane/checks/CheckResultState.hpp"
#include "Talvane/fixes/FixStatus.hpp"
#include "core/checks/DeviceChoice.hpp"
#include "core/checks/Fix.hpp"
#include "core/diagnosis/Assessment.hpp"
#include "core/diagnosis/CallScore.hpp"
#include "core/diagnosis/DeviceFacts.hpp"
#include "core/diagnosis/Verdict.hpp"
#include "core/history/HistoryEntry.hpp"
#include "core/history/MicRecord.hpp"
#include "core/history/TakeOverview.hpp"
#include "platform/soundserver/MicrophoneAccess.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace talvane {

class AppModel;

// Everything the panel and the status item show, as one plain value built from
// the model on the main thread for each render. Views read this, never the
// model; the values that change every 50 ms are in the live meters instead.
struct PanelState {
    MonitorState monitor;                    // idle while a call is pending
    Verdict verdict = Verdict::idle();       // the verdict shown
    std::optional<DeviceFacts> device;       // the monitored microphone
    std::vector<DeviceFacts> inputs;         // the connected inputs
    std::optional<DeviceFacts> defaultInput; // the system's default input, when connected
    std::optional<DeviceFacts> lastCallMic;  // the last call's microphone, while connected
    AuthorizationStatus access = AuthorizationStatus::authorized;
    std::optional<CheckResultState> checkResult; // the finished check shown
    std::optional<CallScore> liveScore;          // only while the shown verdict is fair
    std::optional<CheckPhaseState> checkPhase;   // progress of a running check
    std::optional<FixStatus> fixStatus;          // the fix line, its undo worked out
    std::optional<Fix> topFix;                   // the remedy for the live top finding
    std::optional<std::string> topLimit;         // when the volume fix has run out
    std::optional<std::string> captureError;     // why listening failed
    DeviceChoice choice;
    bool choiceIsMissing = false;
    bool notificationsOn = false;
    bool listenAlways = false;
    std::optional<float> inputVolume; // of the microphone the controls act on
    std::optional<bool> inputMuted;
    std::map<std::string, MicRecord> micRecords; // last check of each microphone
    std::optional<CallScore> checkScore;         // of the running check so far
    std::map<std::string, TakeOverview> takes;   // strip of each microphone's check take
    std::optional<std::string> playNote;         // why playback is refused now
    bool openAtLogin = false;
    bool pinned = false;
    bool showDetails = false;
    std::optional<std::string> currentMicUID;
    bool recordCalls = false;
    bool leaveOutFarEnd = false;
    bool recording = false;                   // a memo is requested
    std::optional<int> memoSeconds;           // whole seconds of the running memo
    std::optional<std::string> recordNote;    // why the record button is held back
    std::optional<std::string> recordingNote; // why the last memo ended by itself
    std::optional<HistoryEntry> lastMemo;
    std::optional<HistoryEntry> lastCall;
    std::optional<std::string> archiveError;

    static constexpr const char* finishCheckFirst = "Finish the check first";
    static constexpr const char* callBeingRecorded = "This call is being recorded";

    // The model's live part: what the status item needs. Reads the model's
    // tracked fields, so building it under change tracking follows them.
    static PanelState fromModel(const AppModel& model);
    // The panel's whole state.
    static PanelState forPanel(const AppModel& model, bool pinned, bool openAtLogin);

    // What the header and the status item say about the live microphone.
    Assessment liveAssessment() const;
    // What the panel's header says: the check result while it is about the
    // current microphone, else the live microphone.
    Assessment assessment() const;
    // What the check result card says; none without a result.
    std::optional<Assessment> checkAssessment() const;
    // The shown result is about another microphone than the current one.
    bool resultIsForOtherMic() const;
    // The checked microphone's volume or rate changed since the check.
    bool resultIsStale() const;
    // The running check's clock, "1:15"; none without a check.
    std::optional<std::string> checkClock() const;

    // The access as the assessment names it.
    static Assessment::Access accessOf(AuthorizationStatus status);
};

} // namespace talvane
