// The mic check in the model: the check controller's host, the finished
// check's samples handed to the recordings side, and the record a check
// leaves for its microphone.

#include "Talvane/app/AppModel.hpp"

#include <algorithm>

namespace talvane {

// Serves the check controller, whose host reads the model's world, settings, engine and tracked
// fields and writes the check's phase and result back. A finished check stops the engine's
// recording and hands its samples, with the check, to archiveCheck. A result with at least one
// rated part becomes the microphone's record and is saved to the settings. callApps and resolveMic
// read the current world for both the checks and the call notes.
std::vector<InputUser> AppModel::callApps() const { return MonitorPolicy::callers(world.peek().users, ownPID); }

std::optional<std::string> AppModel::resolveMic(const std::string& uid) const {
    const auto& mics = world.peek().mics;
    // A uid absent from the world's mics gives none.
    if (auto found = mics.find(uid); found != mics.end()) return found->second;
    return std::nullopt;
}

CheckController::Host AppModel::checkHost() {
    // The controller is the model's own member: it never outlives `this`.
    return {
        .now = [this] { return uptime(); },
        .memoRequested = [this] { return memoRequested.peek(); },
        .facts = [this](const std::string& uid) { return facts(uid); },
        .currentMicUID = [this] { return currentMicUID(); },
        .chosenUID = [this] { return deviceChoice.peek().uid; },
        .lastCallMicUID = [this] { return lastCallMicUID(); },
        .defaultInputUID = [this] { return world.peek().defaultInputUID; },
        .callApps = [this] { return callApps(); },
        .resolveMic = [this](const std::string& device) { return resolveMic(device); },
        .monitored = [this]() -> const std::optional<DeviceFacts>& { return device.peek(); },
        .inputVolume = [this] { return inputVolume.peek(); },
        .context = [this](const std::optional<DeviceFacts>& facts) { return makeContext(facts); },
        .engine = [this] { return engine_.get(); },
        .engineUID = [this]() -> std::optional<std::string> {
            // A uid is given only while an engine exists and its facts are known; facts left
            // without an engine give none.
            if (engine_ && engineFacts_) return engineFacts_->uid;
            return std::nullopt;
        },
        .fixMessage = [this]() -> std::optional<std::string> {
            if (const auto& status = fixStatus.peek()) return status->message;
            return std::nullopt;
        },
        .dropFinishedFixLine = [this] { fixing_.dropFinishedFixLine(); },
        .stopPlayer = [this] { recorder_->stopPlayback(); },
        .clearTakes = [this] { recorder_->clearCompared(); },
        .setPhase = [this](std::optional<CheckPhaseState> phase) { checkPhase.set(std::move(phase)); },
        .setResult = [this](std::optional<CheckResultState> result) { checkResult.set(std::move(result)); },
        .refreshResult = [this] { refreshCheckResult(); },
        .clearShownVerdict = [this] { shownVerdict.set(std::nullopt); },
        .saveMicRecord = [this](const CheckResultState& result, const DeviceFacts& mic) { saveMicRecord(result, mic); },
        .running = [this](bool on) { onCheckRunning(on); },
        .archive =
            [this](const FinishedCheck& finished) {
                // With an engine, recording stops and the samples arrive later through the
                // callback. It holds the model weakly, so a model gone by then archives nothing.
                if (engine_) {
                    std::weak_ptr<AppModel> weak = weak_from_this();
                    engine_->setRecording(
                        false, [weak, finished](const std::vector<std::int16_t>& samples, double sampleRate) {
                            if (auto model = weak.lock()) model->archiveCheck(samples, sampleRate, finished);
                        });
                } else {
                    // Without an engine the check is still archived, with no samples and a zero
                    // sample rate.
                    archiveCheck({}, 0, finished);
                }
            },
        .event = [this](const std::string& event, nlohmann::json fields) { report.event(event, std::move(fields)); },
        .tick = [this] { tick(); },
    };
}

bool AppModel::startCheck(const std::optional<std::string>& uid, bool comparingTakes) {
    return check_.start(uid, comparingTakes);
}

void AppModel::finishCheckNow() { check_.finishNow(); }

void AppModel::finishCheck() { check_.finish(); }

void AppModel::saveMicRecord(const CheckResultState& result, const DeviceFacts& mic) {
    // A device without a uid, or a check that heard no voice, leaves no record.
    if (mic.uid.empty() || result.outcome.heardNoVoice()) return;
    // A record needs at least one part whose rating has segments; when every part is unrated, the
    // old record stays as it was.
    const bool rated =
        std::ranges::any_of(result.parts, [](const PartLine& line) { return line.rating.segments().has_value(); });
    if (!rated) return;
    std::vector<PartRating> ratings;
    // Every part's rating is kept, rated or not, in the parts' order.
    for (const PartLine& line : result.parts) ratings.push_back(line.rating);
    const MicRecord record =
        MicRecord::make(Date::now(), result.outcome.inputVolume, mic.sampleRate, ratings, result.callScore);
    // The tracked map is set first, so its readers hear of the new record, and then that same map
    // is written to the settings.
    micRecords.set(MicRecord::storing(record, mic.uid, micRecords.peek()));
    settings.saveMicRecords(micRecords.peek());
}

} // namespace talvane
