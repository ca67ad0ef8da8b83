// Check takes in the model: the newest take of each of the last three
// microphones checked, the takes the shown check result compares, and playing,
// seeking and saving a take or a history entry by its key.

#include "Talvane/app/AppModel.hpp"
#include "core/checks/MonitorPolicy.hpp"
#include "platform/log/Logger.hpp"

#include <algorithm>
#include <set>

namespace talvane {

std::optional<HistoryEntry> AppModel::entryForKey(const std::string& key) const {
    // A key is an entry's file first: a take's uid never looks like an absolute path.
    for (const auto& entry : archive->entries()) {
        if (entry.file && *entry.file == key) return entry;
    }
    return std::nullopt;
}

void AppModel::playTake(const std::string& key) {
    if (const auto entry = entryForKey(key)) {
        playEntry(*entry);
        return;
    }
    const auto& takes = micTakes.peek();
    const auto found = takes.find(key);
    if (playNote() || found == takes.end()) {
        refreshCheckResult();
        return;
    }
    Playback& state = player_->state();
    if (state.playing() && state.key() == key) {
        player_->stop();
        return;
    }
    if (engine_) engine_->setPaused(true);
    const Recording& take = found->second;
    player_->play(take, take.device.uid, 0, true, take.duration());
    if (!state.playing() || !state.key()) {
        if (engine_) engine_->setPaused(false);
    }
}

void AppModel::seekTake(const std::string& key, double position) {
    if (const auto entry = entryForKey(key)) {
        seekEntry(*entry, position);
        return;
    }
    const auto& takes = micTakes.peek();
    if (const auto found = takes.find(key); found != takes.end()) player_->seek(found->second, position);
}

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
    const bool hasSamples = !samples.empty();
    // The engine keeps at most the last 120 s: the take's own length is what it holds.
    const double duration =
        hasSamples && sampleRate > 0 ? static_cast<double>(samples.size()) / sampleRate : finished.duration;
    const TakeOverview strip = overviewStrip(finished.columns, duration);
    if (hasSamples && !finished.check.stoppedBy())
        addTake(Recording{samples, sampleRate, finished.device, finished.outcome, strip});

    HistoryEntry entry;
    entry.id = Uuid::random();
    entry.kind = HistoryEntry::Kind::check;
    entry.start = finished.start;
    entry.seconds = strip.duration;
    entry.mic = finished.device;
    entry.score = finished.score;
    entry.strip = strip;

    std::shared_ptr<TakeWriter> writer;
    if (hasSamples && !finished.device.uid.empty())
        writer = archive->startWriter(HistoryEntry::Kind::check, finished.device, finished.start, nullptr);
    if (!writer) {
        archive->record(entry);
        return;
    }
    entry.file = writer->path();
    archive->record(entry);
    checkWriters.push_back(writer);
    writer->writeAll(samples);
    std::weak_ptr<AppModel> weak = weak_from_this();
    writer->finish([weak, writer, entry](bool) {
        if (auto model = weak.lock()) model->checkWriterFinished(writer, entry);
    });
}

void AppModel::refreshCheckResult() {
    if (!checkResult.peek()) return;
    CheckResultState state = *checkResult.peek();
    std::vector<CheckOutcome> outcomes;
    for (const auto& take : recordings)
        if (take.outcome) outcomes.push_back(*take.outcome);
    state.setTakes(outcomes);
    const Playback& playback = player_->state();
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

void AppModel::addTake(Recording take) {
    const std::string uid = take.device.uid;
    if (player_->state().key() == uid) {
        // A replaced take is not resumed.
        player_->stop();
        player_->state().setKey(std::nullopt);
        player_->state().setPosition(0);
    }
    std::erase(takeOrder, uid);
    takeOrder.push_back(uid);
    auto takes = micTakes.peek();
    takes[uid] = take;
    while (takeOrder.size() > maxTakes) {
        takes.erase(takeOrder.front());
        takeOrder.erase(takeOrder.begin());
    }
    micTakes.set(std::move(takes));
    if (!check_.comparing()) recordings.clear();
    recordings.push_back(std::move(take));
    refreshCheckResult();
}

} // namespace talvane
