// Check takes in the model: playing, seeking and saving a take or a history
// entry by its key, handing a finished check to the recordings, and the shown
// check result following the takes it compares.

#include "Talvane/app/AppModel.hpp"
#include "core/checks/MonitorPolicy.hpp"
#include "platform/log/Logger.hpp"

#include <set>

namespace talvane {

void AppModel::playTake(const std::string& key) { recorder_->playTake(key); }

void AppModel::seekTake(const std::string& key, double position) { recorder_->seekTake(key, position); }

void AppModel::saveTake(const std::string& key) {
    const auto& takes = micTakes.peek();
    const auto found = takes.find(key);
    // No export while a call takes input; a memo does not hold it back.
    if (!MonitorPolicy::callers(world.peek().users, ownPID).empty() || found == takes.end()) {
        refreshCheckResult();
        return;
    }
    if (!askForSavePath) return;
    const Recording take = found->second;
    const auto path = askForSavePath("Mic check " + take.device.name + ".wav");
    if (!path) return;
    if (const auto error = take.write(*path)) {
        Logger("capture").error("save take: " + *error);
        return;
    }
    report.event("download", {{"take", take.device.name}});
}

void AppModel::archiveCheck(const std::vector<std::int16_t>& samples, double sampleRate,
                            const FinishedCheck& finished) {
    recorder_->archiveCheck(samples, sampleRate, finished);
}

void AppModel::refreshCheckResult() {
    if (!checkResult.peek()) return;
    CheckResultState state = *checkResult.peek();
    const auto& recordings = recorder_->compared();
    std::vector<CheckOutcome> outcomes;
    for (const auto& take : recordings)
        if (take.outcome) outcomes.push_back(*take.outcome);
    state.setTakes(outcomes);
    const Playback& playback = player().state();
    state.playing = playback.playing() ? playback.key() : std::nullopt;
    state.playNote = playNote();

    std::set<std::string> taken;
    for (const auto& take : recordings) taken.insert(take.device.uid);
    state.compareChoices.clear();
    const bool oneTake = recordings.size() == 1;
    if (oneTake && MonitorPolicy::callers(world.peek().users, ownPID).empty()) {
        // The current microphone first, then the others, each in the system's order.
        const auto current = currentMicUID();
        std::vector<DeviceFacts> others;
        for (const auto& input : inputs.peek()) {
            if (taken.count(input.uid) || !input.alive || input.transport == Transport::virtual_) continue;
            if (current && input.uid == *current)
                state.compareChoices.push_back(input);
            else
                others.push_back(input);
        }
        state.compareChoices.insert(state.compareChoices.end(), others.begin(), others.end());
    }
    checkResult.set(std::move(state));
}

} // namespace talvane
