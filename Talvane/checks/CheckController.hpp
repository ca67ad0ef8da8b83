#pragma once

#include "Talvane/checks/CheckPhaseState.hpp"
#include "Talvane/checks/CheckResultState.hpp"
#include "Talvane/engine/AnalysisEngine.hpp"
#include "Talvane/recordings/FinishedCheck.hpp"
#include "capture/AudioWorld.hpp"
#include "core/checks/CheckOutcome.hpp"
#include "core/checks/ReadyCheck.hpp"
#include "core/diagnosis/Context.hpp"
#include "core/diagnosis/DeviceFacts.hpp"
#include "core/diagnosis/Timeline.hpp"
#include "core/diagnosis/Verdict.hpp"
#include "core/measurement/Analyzer.hpp"
#include "core/measurement/Meters.hpp"
#include "core/measurement/Ring.hpp"
#include "platform/time/Date.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace talvane {

// The running mic check: starting it on the right microphone, passing it every
// analysis result, restarting it when the volume or the microphone changes,
// publishing its progress, and turning the finished tally into the result the
// user keeps. Everything it shows or hands on goes through its host.
class CheckController {
public:
    // A check that hears nothing from the engine for longer is finished.
    static constexpr double watchdogSeconds = 3.0;
    // A move of the input volume that restarts a running check.
    static constexpr float volumeStep = 0.01f;

    // What the check asks of the application around it, all on the main thread.
    struct Host {
        std::function<double()> now;
        // A memo is asked for: no check may start.
        std::function<bool()> memoRequested;
        std::function<std::optional<DeviceFacts>(const std::string& uid)> facts;
        // The microphone shown now, the input chosen in the settings, the last
        // call's microphone (when connected) and the default input.
        std::function<std::optional<std::string>()> currentMicUID;
        std::function<std::optional<std::string>()> chosenUID;
        std::function<std::optional<std::string>()> lastCallMicUID;
        std::function<std::optional<std::string>()> defaultInputUID;
        std::function<std::vector<InputUser>()> callApps;
        std::function<std::optional<std::string>(const std::string& device)> resolveMic;
        // The microphone monitored now, and its input volume.
        std::function<const std::optional<DeviceFacts>&()> monitored;
        std::function<std::optional<float>()> inputVolume;
        std::function<Context(const std::optional<DeviceFacts>&)> context;
        // The engine listening now (none when none), and the microphone it was started on.
        std::function<AnalysisEngine*()> engine;
        std::function<std::optional<std::string>()> engineUID;
        // The fix line's message, when one shows.
        std::function<std::optional<std::string>()> fixMessage;
        std::function<void()> dropFinishedFixLine;
        // Playback stops for a check; a plain check starts a new comparison of takes.
        std::function<void()> stopPlayer;
        std::function<void()> clearTakes;
        std::function<void(std::optional<CheckPhaseState>)> setPhase;
        std::function<void(std::optional<CheckResultState>)> setResult;
        std::function<void()> refreshResult;
        std::function<void()> clearShownVerdict;
        std::function<void(const CheckResultState&, const DeviceFacts&)> saveMicRecord;
        // Told true when a check starts and false when it ends.
        std::function<void(bool)> running;
        // The finished check's samples go to the recordings side.
        std::function<void(const FinishedCheck&)> archive;
        std::function<void(const std::string& event, nlohmann::json fields)> event;
        std::function<void()> tick;
    };

    // `finishAfter`: a check ends by itself after this many seconds.
    CheckController(Host host, std::optional<double> finishAfter);

    // Starts a check, on the input `uid` when given; false when refused.
    bool start(const std::optional<std::string>& uid, bool comparing);
    // Ends the running check now, as the finish action does.
    void finishNow();
    // Ends the running check and builds its result; nothing when none runs.
    void finish();
    // One engine result while a check may run.
    void result(const Verdict& shown, const Meters& meters, const Verdict& holding, const std::set<Issue>& judged);
    // The input volume or mute changed: a real move of the volume starts the tally again.
    void volumeChanged();
    // The engine starts on `facts`: a tally of two microphones starts again.
    void deviceChanged(const DeviceFacts& facts);
    // Publishes the running check's progress (none when none runs).
    void updatePhase();
    // The check started after a fix is compared with this outcome when it ends.
    void compareWith(std::optional<CheckOutcome> before);
    // One column of the voice timeline while a check runs.
    void appendColumn(const TimelineColumn& column);

    // The running check; present exactly while one runs.
    const std::optional<ReadyCheck>& running() const { return check_; }
    // Nothing reached the running check for too long.
    bool overdue(double now) const { return check_ && tickAt_ + watchdogSeconds < now; }
    // A running check that asks the user to speak takes the microphone over.
    bool listening() const { return check_ && check_->phase() == ReadyCheck::Phase::listening; }
    // The input the check was asked to run on; none follows the choice.
    const std::optional<std::string>& targetUID() const { return targetUID_; }
    const std::optional<std::string>& startedWith() const { return startedWith_; }
    bool comparing() const { return comparing_; }
    // The engine records the running check's take.
    bool recording() const { return recording_; }
    // The running check's timeline columns, for its take's overview.
    const Ring<TimelineColumn>& columns() const { return columns_; }
    // The check made before a fix that re-checks, and the last plain check.
    const std::optional<CheckOutcome>& beforeOutcome() const { return beforeOutcome_; }
    const std::optional<CheckOutcome>& lastOutcome() const { return lastOutcome_; }

    // For tests that start from a check made earlier, or from a comparison.
    void setLastOutcomeForTesting(std::optional<CheckOutcome> outcome) { lastOutcome_ = std::move(outcome); }
    void setComparingForTesting(bool comparing) { comparing_ = comparing; }

private:
    void restart();

    Host host_;
    std::optional<double> finishAfter_;
    std::optional<ReadyCheck> check_;
    double tickAt_ = 0;
    bool recording_ = false;
    std::optional<float> volume_;
    std::optional<std::string> targetUID_;
    std::optional<std::string> startedWith_;
    bool comparing_ = false;
    std::optional<CheckOutcome> beforeOutcome_;
    std::optional<CheckOutcome> lastOutcome_;
    Ring<TimelineColumn> columns_{Analyzer::ticks(120)};
    // The microphone the running check's tally comes from.
    std::optional<std::string> deviceUID_;
};

} // namespace talvane
