// The model's side of the recordings: what the recorder asks of it, the call
// run following the monitored call, and the recordings' operations the views
// and the shell call on the model.

#include "Talvane/app/AppModel.hpp"

namespace talvane {

// Builds the archive and the recorder, and passes the recorder the model's observable values it
// writes. This must run before any other method here: they all call recorder_ without checking it,
// and the panel also reads archive.
void AppModel::setUpRecordings(Player::Outputs outputs) {
    // The archive's places come from three inputs: the --recordings folder, whether a report path
    // was given, and the folder saved in settings.
    archive = Archive::make(
        Archive::places(options.recordingsDirectory, options.reportPath.has_value(), settings.recordingsFolder()));
    recorder_ = std::make_unique<Recorder>(archive, main_, clock_, std::move(outputs), ownPID, recorderHooks(),
                                           Recorder::Shown{.world = world,
                                                           .inputs = inputs,
                                                           .memoRequested = memoRequested,
                                                           .callRecorded = callRecorded,
                                                           .lastCallID = lastCallID,
                                                           .lastCallWhole = lastCallWhole,
                                                           .memoSeconds = memoSeconds,
                                                           .recordingNote = recordingNote,
                                                           .lastMemoID = lastMemoID,
                                                           .micTakes = micTakes});
    // The panel follows the position through the live values, not the model.
    live.usePlayback(player().sharedState());
}

// The recorder lives and dies with the model: its hooks may hold the model plainly.
Recorder::Hooks AppModel::recorderHooks() {
    // The setWriters, setFarEnd and setPaused hooks call engine_ directly. The recorder may use
    // them only while engineRunning reports true.
    return {
        .now = [this] { return uptime(); },
        .callPending = [this] { return callPending.peek(); },
        .recordCalls = [this] { return recordCalls.peek(); },
        .leaveOutFarEnd = [this] { return leaveOutFarEnd.peek(); },
        .checkRunning = [this] { return check_.running().has_value(); },
        .comparing = [this] { return check_.comparing(); },
        .askAccess =
            [this] {
                // The system is asked only while access is undetermined. A denied or restricted
                // status is left as it is, so the prompt is never repeated.
                if (access.peek() == AuthorizationStatus::notDetermined) requestAccess();
            },
        .tick = [this] { tick(); },
        .refreshCheckResult = [this] { refreshCheckResult(); },
        .event = [this](const std::string& name, nlohmann::json fields) { report.event(name, std::move(fields)); },
        .callEnded =
            [this](const HistoryEntry& call) {
                // When no onCallEnded handler is set, the ended call is not passed on.
                if (onCallEnded) onCallEnded(call);
            },
        .engineRunning = [this] { return engine_ != nullptr; },
        .setWriters =
            [this](std::vector<std::shared_ptr<TakeWriter>> writers) { engine_->setWriters(std::move(writers)); },
        .setFarEnd =
            [this](std::optional<std::string> output, const std::vector<InputUser>& users,
                   std::int64_t processListChanges, std::function<void(bool)> completion) {
                engine_->setFarEnd(std::move(output), users, processListChanges, std::move(completion));
            },
        .setPaused = [this](bool paused) { engine_->setPaused(paused); },
    };
}

// Only listening carries a call application name; checking has none. Only listening or checking
// passes the monitored device, so when idle or without access the call run gets neither.
void AppModel::syncRecording() {
    const MonitorState& state = monitor.peek();
    std::optional<std::string> app;
    if (state.kind == MonitorState::Kind::listening) app = state.app;
    std::optional<DeviceFacts> current;
    if (state.isActive()) current = device.peek();
    recorder_->syncCallRun(current, app);
}

std::optional<HistoryEntry> AppModel::lastCallEntry() const { return recorder_->lastCallEntry(); }

std::optional<CallScore> AppModel::liveScore() const {
    // A call or memo run takes precedence over a running check. With neither running there is no
    // live score.
    if (recorder_->callRun() || recorder_->memoRun()) return recorder_->runScore();
    if (const auto& running = check_.running()) return checkScore(*running);
    return std::nullopt;
}

std::optional<CallScore> AppModel::checkScore(const ReadyCheck& check) const {
    const auto& mic = device.peek();
    // Without a monitored device no score can be computed, even while a check is running.
    if (!mic) return std::nullopt;
    return CallScore::compute(check.summary(), *mic);
}

void AppModel::toggleRecording() { recorder_->toggleRecording(); }

void AppModel::closeLastMemo() { recorder_->closeLastMemo(); }

void AppModel::chooseRecordingsFolder() {
    // Nothing changes when no folder dialog is available or the user picks nothing. The folder is
    // saved to settings before the archive switches to it.
    if (!askForFolder) return;
    const auto chosen = askForFolder(archive->folder());
    if (!chosen) return;
    settings.saveRecordingsFolder(*chosen);
    // Runs already recording keep writing where they began.
    archive->useFolder(*chosen);
}

std::optional<std::string> AppModel::playNote() const { return recorder_->playNote(); }

void AppModel::showRecordingsFolder() {
    if (!archive) return;
    // shared_from_this requires the model to be owned by a shared_ptr. The weak pointer stops the
    // open-folder callback from keeping the model alive. The alert appears only if the model still
    // exists and has an alert handler.
    std::weak_ptr<AppModel> weak = shared_from_this();
    archive->openFolder([weak](const std::string& reason) {
        if (auto model = weak.lock(); model && model->alert) model->alert("Couldn't show the folder in Files", reason);
    });
}

void AppModel::deleteEntry(const HistoryEntry& entry) { recorder_->deleteEntry(entry); }

void AppModel::shutDown() { recorder_->shutDown(); }

} // namespace talvane
