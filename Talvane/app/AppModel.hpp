#pragma once

#include "Talvane/app/CallTracker.hpp"
#include "Talvane/app/LaunchOptions.hpp"
#include "Talvane/app/MonitorState.hpp"
#include "Talvane/app/Report.hpp"
#include "Talvane/checks/CheckController.hpp"
#include "Talvane/checks/CheckPhaseState.hpp"
#include "Talvane/checks/CheckResultState.hpp"
#include "Talvane/engine/AnalysisEngine.hpp"
#include "Talvane/engine/LiveMeters.hpp"
#include "Talvane/fixes/FixController.hpp"
#include "Talvane/fixes/FixRunner.hpp"
#include "Talvane/fixes/FixStatus.hpp"
#include "Talvane/fixes/InputControls.hpp"
#include "Talvane/fixes/MicControlIO.hpp"
#include "Talvane/recordings/Archive.hpp"
#include "Talvane/recordings/Player.hpp"
#include "Talvane/recordings/Recorder.hpp"
#include "Talvane/settings/Settings.hpp"
#include "capture/AudioWatcher.hpp"
#include "capture/AudioWorld.hpp"
#include "core/checks/BubbleRule.hpp"
#include "core/checks/CheckOutcome.hpp"
#include "core/checks/DeviceChoice.hpp"
#include "core/checks/InputSwitch.hpp"
#include "core/checks/MonitorPolicy.hpp"
#include "core/checks/NotificationGate.hpp"
#include "core/checks/ReadyCheck.hpp"
#include "core/diagnosis/CallMicMismatch.hpp"
#include "core/diagnosis/Context.hpp"
#include "core/diagnosis/CutOut.hpp"
#include "core/diagnosis/DeviceFacts.hpp"
#include "core/diagnosis/Timeline.hpp"
#include "core/diagnosis/ToneBaseline.hpp"
#include "core/diagnosis/Verdict.hpp"
#include "core/history/MicRecord.hpp"
#include "core/measurement/Analyzer.hpp"
#include "core/measurement/Meters.hpp"
#include "core/measurement/Ring.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchTimer.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/notifications/Notifier.hpp"
#include "platform/observation/Observation.hpp"
#include "platform/soundserver/MicrophoneAccess.hpp"
#include "platform/time/Date.hpp"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace talvane {

// The one model of the application, on the main thread. It follows the audio
// world, decides which microphone to monitor (a call application's, a check's
// or "Listen always"), runs one analysis engine on it, applies the engine's
// results (verdict, speaking flag, report lines) and keeps the settings.
//
// Fields that views and the status item read are tracked (observation::Tracked):
// an assignment of a different value tells their readers. Every callback the
// model hands out holds it weakly and does nothing once it is gone.
class AppModel : public std::enable_shared_from_this<AppModel> {
public:
    // Where the model's time, jobs and settings come from. The defaults are the
    // application's own; tests pass a hand-driven clock and queues.
    struct Environment {
        std::shared_ptr<MainQueue> main = MainQueue::shared();
        // Uptime in seconds; the main queue's clock when absent.
        std::shared_ptr<Clock> clock;
        // The settings store; when absent the standard suite, or in report
        // mode the wiped report suite.
        std::shared_ptr<UserDefaults> defaults;
        // The folder of the settings suites (the usual one when empty).
        std::string defaultsFolder;
        // The watcher's queue; the watcher makes its own when absent.
        std::shared_ptr<DispatchQueue> watcherQueue;
        // Where the player's sound goes; the installed sound server's default output when empty.
        Player::Outputs playerOutputs;
        // Where input controls are read and written and fixes run; the
        // process's mic-controls queue when absent.
        std::shared_ptr<DispatchQueue> micControlsQueue;
        // How the fix runner sleeps while a new default input settles; a real
        // sleep when absent.
        FixRunner::Sleep fixSleep;
        // Opens the desktop's sound settings: none when it did, else a
        // sentence for the user saying what to install or what failed.
        std::function<std::optional<std::string>()> openSoundSettings;
    };

    static constexpr double tickSeconds = 0.25;
    static constexpr double tickLeeway = 0.025;
    // An authorized status is re-read at most this often.
    static constexpr double accessPollSeconds = 2.0;
    // The learned tone is written at most this often, unless it just became
    // trusted (or stopped being).
    static constexpr double toneSaveSeconds = 30.0;

    static std::shared_ptr<AppModel> make(LaunchOptions options);
    static std::shared_ptr<AppModel> make(LaunchOptions options, Environment environment);
    ~AppModel();
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // Writes the first report line, starts the watcher and the 0.25 s ticker and
    // asks for microphone access when it is not yet determined. Call it once.
    void start();
    // Before the process ends: stops the ticker, the watcher and the engine and
    // waits until the watcher's and the analysis queue's work has run, so no
    // background job outlives what it uses.
    void stopForExit();

    // --- The main loop ---
    void tick();
    // The watcher's news on the main thread: store the world, then tick.
    void worldChanged(const AudioWorld& world);
    // One engine result (on the main thread), tagged with its engine's run.
    // `newAudio`: the engine's tick analysed samples that came in since the last.
    void engineResult(const Meters& meters, const Verdict& verdict, const Verdict& holding,
                      const std::set<Issue>& judged, bool newAudio, std::int64_t run);
    void engineFailed(const std::string& message, std::int64_t run, const DeviceFacts& facts);
    void applyResult(const Verdict& verdict, const Meters& meters);
    // Learns the monitored microphone's usual tone from one result.
    void learnTone(const Meters& meters, const Verdict& verdict, bool newAudio);
    // The panel's rated parts for a verdict and its meters, with their fixes.
    std::vector<PartLine> panelParts(const Verdict& verdict, const Meters& meters) const;
    void updateBubble(const Verdict& verdict);
    // The bubble's "Not right".
    void notRight();
    // The shell shows or hides the panel; the voice timeline moves with it.
    void setPanelVisible(bool visible);

    // --- Naming devices ---
    Context makeContext(const std::optional<DeviceFacts>& facts) const;
    std::optional<DeviceFacts> facts(const std::string& uid) const;
    std::optional<std::string> currentMicUID() const;
    std::optional<std::string> lastCallMicUID() const;
    std::optional<std::string> controlsUID() const;
    static bool engineDeviceChanged(const std::optional<DeviceFacts>& old, const std::optional<DeviceFacts>& wanted);
    // The meter summary of the "verdict" log lines.
    static std::string meterSummary(const Meters& meters);

    // --- Input volume and mute of the shown microphone (AppModelControls.cpp) ---
    InputControls& controls() { return controls_; }
    const InputControls& controls() const { return controls_; }
    // Stores the reading's values that differ; the volume only with applyVolume.
    void applyReading(const MicControlIO::Reading& reading, bool applyVolume);
    // Store a new shown volume or mute state; a change tells the engine, the
    // report and the running check.
    void storeInputVolume(std::optional<float> volume);
    void storeInputMuted(std::optional<bool> muted);
    // The mute state read back after a mute write to `uid`.
    void muteWritten(std::optional<bool> muted, const std::string& uid);

    // --- Fixes, undo and switch-back offers (AppModelFixes.cpp) ---
    FixController& fixing() { return fixing_; }
    const FixController& fixing() const { return fixing_; }
    void applyFix(const Fix& fix, bool fromCheck);
    void undoFix();
    // Keeps the switched input and forgets the switch.
    void keepInput();
    // The status with canUndo worked out for display.
    FixStatus shownFixStatus(const FixStatus& status) const;

    // --- The mic check (AppModelCheck.cpp) ---
    CheckController& check() { return check_; }
    const CheckController& check() const { return check_; }
    // Starts a check, on the input `uid` when given; false when refused.
    bool startCheck(const std::optional<std::string>& uid, bool comparing);
    // Ends the running check now, as the finish action does.
    void finishCheckNow();
    // Ends the running check and builds its result; nothing when none runs.
    void finishCheck();

    // --- Settings: each assignment writes its key; all but notifications tick ---
    void setDeviceChoice(DeviceChoice choice);
    void setNotificationsOn(bool on);
    void setListenAlways(bool on);
    void setRecordCalls(bool on);
    void setLeaveOutFarEnd(bool on);

    // --- Recordings: call runs, memos, takes, playback of entries, shutdown ---
    // The recordings' own interface; the operations the views and the shell
    // call stay on the model.
    Recorder& recorder() { return *recorder_; }
    const Recorder& recorder() const { return *recorder_; }
    // What the panel shows as the last call.
    std::optional<HistoryEntry> lastCallEntry() const;
    std::optional<CallScore> liveScore() const;
    // The Call score of a running check so far, on the monitored microphone.
    std::optional<CallScore> checkScore(const ReadyCheck& check) const;
    void toggleRecording();
    void closeLastMemo();
    void chooseRecordingsFolder();
    // Why takes and entries cannot be played now, if they cannot.
    std::optional<std::string> playNote() const;
    void deleteEntry(const HistoryEntry& entry);
    // At termination: closes the running recordings' files at once and waits
    // until the check writers and the history log have done their work.
    void shutDown();

    // --- Check takes ---
    // Plays or stops an entry or a take.
    void playTake(const std::string& key);
    void seekTake(const std::string& key, double position);
    // Exports a take as a WAV file where the user says.
    void saveTake(const std::string& key);
    // The newest take of each of the last three microphones checked, by uid.
    observation::Tracked<std::map<std::string, Recording>> micTakes;
    // Asks the user where to save an export, proposing a name: the chosen
    // path, or none when cancelled. The application fills it with its dialog.
    std::function<std::optional<std::string>(const std::string& proposedName)> askForSavePath;

    std::shared_ptr<Archive> archive;
    Player& player() { return recorder_->player(); }
    const Player& player() const { return recorder_->player(); }
    // Told the record of a call that ended with a score.
    std::function<void(const HistoryEntry&)> onCallEnded;
    // Shows a modal alert with a message and an informative text, as a failed
    // action the user asked for is told. The application fills it; unset, the
    // failure is only logged.
    std::function<void(const std::string& message, const std::string& informative)> alert;
    // Shows the recordings folder in Files, telling the user when it cannot.
    void showRecordingsFolder();
    // Asks the user for a recordings folder: the chosen path, or none when
    // cancelled. The application fills it with its dialog; headless runs never ask.
    std::function<std::optional<std::string>(const std::optional<std::string>& current)> askForFolder;
    observation::Tracked<bool> callRecorded{false};
    observation::Tracked<std::optional<Uuid>> lastCallID;
    observation::Tracked<std::optional<HistoryEntry>> lastCallWhole;
    observation::Tracked<std::optional<int>> memoSeconds;
    observation::Tracked<std::optional<std::string>> recordingNote;
    observation::Tracked<std::optional<Uuid>> lastMemoID;

    // --- Tracked state ---
    observation::Tracked<MonitorState> monitor;
    observation::Tracked<bool> callPending{false};
    observation::Tracked<Verdict> verdict{Verdict::idle()};
    observation::Tracked<std::optional<Verdict>> shownVerdict;
    observation::Tracked<std::optional<DeviceFacts>> device;
    observation::Tracked<std::vector<DeviceFacts>> inputs;
    observation::Tracked<AuthorizationStatus> access{AuthorizationStatus::notDetermined};
    observation::Tracked<std::optional<std::string>> captureError;
    observation::Tracked<bool> choiceIsMissing{false};
    observation::Tracked<bool> panelVisible{false};
    observation::Tracked<bool> pinned{false};
    // Whether the program opens at login, as the autostart folder says.
    observation::Tracked<bool> openAtLogin{false};
    observation::Tracked<bool> showDetails{false};
    observation::Tracked<DeviceChoice> deviceChoice;
    observation::Tracked<bool> notificationsOn{false};
    observation::Tracked<bool> listenAlways{false};
    observation::Tracked<bool> recordCalls{false};
    observation::Tracked<bool> leaveOutFarEnd{false};
    observation::Tracked<bool> memoRequested{false};
    observation::Tracked<AudioWorld> world;
    // The shown microphone's input controls; none without a reading or a control.
    observation::Tracked<std::optional<float>> inputVolume;
    observation::Tracked<std::optional<bool>> inputMuted;
    // The fix line (none hides it) and the undo it offers.
    observation::Tracked<std::optional<FixStatus>> fixStatus;
    observation::Tracked<std::optional<FixOutcome::Undo>> pendingUndo;
    // The running check's progress, and the last finished check's result.
    observation::Tracked<std::optional<CheckPhaseState>> checkPhase;
    observation::Tracked<std::optional<CheckResultState>> checkResult;
    // The last check of each microphone, by uid.
    observation::Tracked<std::map<std::string, MicRecord>> micRecords;

    // The values that change with every result, for the drawing views.
    LiveMeters live{Meters(), Timeline(), {}};

    // --- Alerts ---
    observation::Tracked<BubbleRule> bubble;
    observation::Tracked<NotificationGate> gate;
    // Set by the shell: shows or hides the alert bubble.
    std::function<void(const BubbleRule::Action&)> onBubble = [](const BubbleRule::Action&) {};
    // Set by the shell: hands a notification to the desktop's notification
    // service. Unset, there is no service and nothing is posted.
    std::function<void(NotificationRequest)> notify;

    // --- Plain state ---
    const LaunchOptions options;
    Settings settings;
    Report report;
    const std::int32_t ownPID;

    MonitorPolicy& policy() { return policy_; }
    const std::shared_ptr<AnalysisEngine>& engine() const { return engine_; }
    const std::optional<DeviceFacts>& engineFacts() const { return engineFacts_; }
    std::int64_t engineRun() const { return engineRun_; }
    double uptime() const { return clock_->now(); }

    // The notes about the current call.
    const CallTracker& calls() const { return calls_; }
    // The learned tone of each microphone, by uid.
    std::map<std::string, ToneBaseline> toneBaselines;
    // The voice timeline while the panel is hidden (the live one holds it
    // while the panel is open).
    Timeline timeline;

    const std::shared_ptr<MicControlIO> micControls;
    const std::shared_ptr<FixRunner> fixes;

    // Told true when a check starts and false when it ends.
    std::function<void(bool)> onCheckRunning = [](bool) {};

    // What a finished check hands to the recordings side with its samples.
    using FinishedCheck = talvane::FinishedCheck;

private:
    struct Private {};

public:
    AppModel(Private, LaunchOptions options, Environment environment, std::shared_ptr<UserDefaults> defaults);

    // Asks the system for microphone access; the answer is read at the next tick.
    void requestAccess();

private:
    void pollAccess();
    void setMonitor(const MonitorState& state, const std::optional<DeviceFacts>& facts);
    void switchEngine(const std::optional<DeviceFacts>& facts);
    void noteMultiInput(const std::optional<DeviceFacts>& facts) const;
    MonitorPolicy::World policyWorld() const;

    // The work of the checks, fixes, call notes and recordings, which keep
    // their state beside the model's. Each runs at its place in the tick or in
    // a result's handling.
    CallTracker::Hooks callHooks();
    void refreshCheckResult();
    void syncRecording();
    CheckController::Host checkHost();
    void saveMicRecord(const CheckResultState& result, const DeviceFacts& device);
    void archiveCheck(const std::vector<std::int16_t>& samples, double sampleRate, const FinishedCheck& finished);
    InputControls::Host controlsHost();
    FixController::Host fixHost();
    std::vector<InputUser> callApps() const;
    std::optional<std::string> resolveMic(const std::string& uid) const;
    void setUpRecordings(Player::Outputs outputs);
    Recorder::Hooks recorderHooks();
    void panelVisibilityChanged(bool old);

    std::shared_ptr<MainQueue> main_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<DispatchQueue> watcherQueue_;
    MonitorPolicy policy_;
    std::shared_ptr<AudioWatcher> watcher_;
    std::unique_ptr<DispatchTimer> ticker_;
    std::shared_ptr<AnalysisEngine> engine_;
    CallTracker calls_{callHooks()};
    std::optional<DeviceFacts> engineFacts_;
    std::int64_t engineRun_ = 0;
    double accessCheckedAt_ = -std::numeric_limits<double>::infinity();
    std::vector<std::optional<std::string>> shownMics_;
    std::function<std::optional<std::string>()> openSoundSettings_;
    bool started_ = false;
    bool wasSpeaking_ = false;
    std::unique_ptr<Recorder> recorder_;
    // When the part lines were last built and the tone baselines last saved.
    double partsUpdated_ = 0;
    double toneSavedAt_ = 0;
    // Declared last: their hosts read the model's other members.
    CheckController check_{checkHost(), options.finishCheckAfter};
    FixController fixing_{fixHost(), settings.inputSwitch(), fixes, micControls, main_};
    InputControls controls_{controlsHost(), micControls};
};

} // namespace talvane
