// The model's recordings: the call run of every followed call (its history
// entry, its tally and, with "Record calls" on, its file), memos, the far-end
// marks of a call heard on speakers, playing and trashing history entries, and
// closing everything at termination. All of it runs on the main thread.

#include "Talvane/app/AppModel.hpp"
#include "core/checks/MonitorPolicy.hpp"
#include "platform/log/Logger.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace talvane {
namespace {

const Logger& recordingLog() {
    static const Logger log("recording");
    return log;
}

// -60 dB and below give 0, 0 dB and above 1; a missing level or one that is
// not a number gives 0.
float unit(std::optional<float> level) {
    if (!level || std::isnan(*level)) return 0;
    return std::clamp((*level + 60.0f) / 60.0f, 0.0f, 1.0f);
}

// A rate that is not a number never matches, so a device whose rate cannot be
// read ends the run rather than carrying on with a wrong one.
bool sameRate(double a, double b) { return !std::isnan(a) && !std::isnan(b) && a == b; }

HistoryEntry freshEntry(HistoryEntry::Kind kind, const DeviceFacts& mic, std::optional<std::string> app) {
    HistoryEntry entry;
    entry.id = Uuid::random();
    entry.kind = kind;
    entry.start = Date::now();
    entry.seconds = 0;
    entry.mic = mic;
    entry.app = std::move(app);
    entry.unfinished = true;
    return entry;
}

void removeFile(const std::string& path) {
    // The file of a call that never counted; nothing is lost if it cannot go.
    if (std::remove(path.c_str()) != 0) recordingLog().info("unsettled file stays: " + path);
}

} // namespace

TakeOverview::Bin stripPoint(const TimelineColumn& column) {
    TakeOverview::Bin bin;
    bin.voice = unit(column.voiceDB);
    bin.noise = std::max(unit(column.backgroundDB), unit(column.otherDB));
    bin.other = column.otherDB.has_value();
    return bin;
}

TakeOverview overviewStrip(std::span<const TimelineColumn> columns, double duration) {
    std::vector<TakeOverview::Bin> points;
    points.reserve(columns.size());
    for (const auto& column : columns) points.push_back(stripPoint(column));
    return TakeOverview::folded(points, duration);
}

void AppModel::setUpRecordings(Player::Outputs outputs) {
    archive = Archive::make(
        Archive::places(options.recordingsDirectory, options.reportPath.has_value(), settings.recordingsFolder()));
    // The model is not yet shared while it is built: the archive's hook holds
    // a token that dies first with the model, so an archive kept longer asks nobody.
    std::weak_ptr<int> token = alive_;
    archive->isBeingWritten = [this, token](const std::string& path) {
        return !token.expired() && isBeingWritten(path);
    };
    player_ = std::make_unique<Player>(main_, clock_, outputs ? std::move(outputs) : Player::defaultOutputs());
    // The panel follows the position through the live values, not the model.
    live.usePlayback(player_->sharedState());
    // The player lives and dies with the model.
    player_->onChange = [this] { playbackChanged(); };
}

void AppModel::playbackChanged() {
    // Playing sounds through the speakers the microphone may hear: analysis
    // waits while anything plays.
    const Playback& state = player_->state();
    if (engine_) engine_->setPaused(state.playing() && state.key());
    refreshCheckResult();
}

bool AppModel::isBeingWritten(const std::string& path) const {
    const auto writes = [&](const std::shared_ptr<TakeWriter>& writer) { return writer && writer->path() == path; };
    if (callRun && writes(callRun->writer)) return true;
    if (memoRun && writes(memoRun->writer)) return true;
    if (std::any_of(checkWriters.begin(), checkWriters.end(), writes)) return true;
    return finishing_.count(path) > 0;
}

// --- Call runs ---

void AppModel::syncRecording() {
    const MonitorState& state = monitor.peek();
    std::optional<std::string> app;
    if (state.kind == MonitorState::Kind::listening) app = state.app;
    std::optional<DeviceFacts> current;
    if (state.isActive()) current = device.peek();
    syncCallRun(current, app);
}

void AppModel::syncCallRun(const std::optional<DeviceFacts>& current, const std::optional<std::string>& app) {
    if (callRun) {
        const DeviceFacts& mic = callRun->entry.mic;
        if (!app) {
            endCall(true, false);
        } else if (current && (current->uid != mic.uid || !sameRate(current->sampleRate, mic.sampleRate))) {
            endCall(false, false);
        } else if (callRun->recorded != recordCalls.peek()) {
            splitCall(recordCalls.peek());
        } else if (!callRun->settled && !callPending.peek()) {
            callRun->settled = true;
            archive->record(callRun->entry);
        }
    }

    if (app && current && !callRun) {
        RecordingRun run;
        run.entry = freshEntry(HistoryEntry::Kind::call, *current, app);
        run.startedAt = uptime();
        run.settled = !callPending.peek();
        if (recordCalls.peek()) {
            openWriter(run);
        } else if (run.settled) {
            archive->record(run.entry);
        }
        callRun = std::move(run);
    }

    if (callRun && callRun->settled && lastCallID.peek()) lastCallID.set(std::nullopt);

    configureFarEnd();
    syncMemo(current);
    syncWriters();
}

void AppModel::openWriter(RecordingRun& run) {
    run.recorded = true;
    std::weak_ptr<AppModel> weak = weak_from_this();
    run.writer = archive->startWriter(run.entry.kind, run.entry.mic, run.entry.start,
                                      [weak](const std::shared_ptr<TakeWriter>& writer) {
                                          if (auto model = weak.lock()) model->writerFailed(writer);
                                      });
    run.entry.file = run.writer ? std::optional<std::string>(run.writer->path()) : std::nullopt;
    if (run.settled) archive->record(run.entry);
}

void AppModel::endCall(bool ended, bool closeNow) {
    if (!callRun) return;
    RecordingRun run = std::move(*callRun);
    callRun.reset();
    const auto entry = finishRun(run, closeNow);
    if (!entry || !ended) return;

    const auto whole = wholeEntry(run, *entry);
    const HistoryEntry& call = whole ? *whole : *entry;
    if (!call.score) return;
    lastCallID.set(entry->id);
    lastCallWhole.set(whole);
    report.event("callEnded",
                 {{"score", call.score->value}, {"seconds", static_cast<std::int64_t>(std::trunc(call.seconds))}});
    if (onCallEnded) onCallEnded(call);
}

std::optional<HistoryEntry> AppModel::finishRun(RecordingRun run, bool closeNow) {
    if (!run.settled) {
        if (run.writer) {
            const auto file = run.entry.file;
            if (closeNow) {
                run.writer->closeNow();
                if (file) removeFile(*file);
            } else {
                run.writer->finish([file](bool) {
                    if (file) removeFile(*file);
                });
            }
        }
        return std::nullopt;
    }

    HistoryEntry entry = run.entry;
    entry.seconds = uptime() - run.startedAt;
    entry.score = run.tally.score(entry.mic);
    entry.parts = run.tally.parts(entry.mic);
    entry.strip = TakeOverview::folded(run.points, entry.seconds);
    entry.unfinished.reset();
    entry.speakers = HistoryEntry::speakersFor(run.onSpeakers, run.tapped, run.farEndHeard);
    archive->record(entry);

    if (run.writer) {
        if (closeNow) {
            run.writer->closeNow();
        } else {
            const std::string path = run.writer->path();
            finishing_.insert(path);
            std::weak_ptr<AppModel> weak = weak_from_this();
            run.writer->finish([weak, entry, path](bool) {
                auto model = weak.lock();
                if (!model) return;
                if (auto at = model->finishing_.find(path); at != model->finishing_.end()) model->finishing_.erase(at);
                model->archive->seal(entry);
            });
        }
    }
    return entry;
}

void AppModel::splitCall(bool recording) {
    if (!callRun) return;
    const RecordingRun old = *callRun;
    endCall(false, false);

    WholeCall whole;
    if (old.whole) {
        whole = *old.whole;
    } else {
        whole.start = old.entry.start;
        whole.startedAt = old.startedAt;
        whole.tally = old.tally;
    }
    whole.onSpeakers = whole.onSpeakers || old.onSpeakers;
    whole.tapped = whole.tapped || old.tapped;
    whole.farEndHeard = whole.farEndHeard || old.farEndHeard;

    RecordingRun next;
    next.entry = freshEntry(HistoryEntry::Kind::call, old.entry.mic, old.entry.app);
    next.startedAt = uptime();
    next.settled = old.settled;
    if (recording) {
        openWriter(next);
    } else if (next.settled) {
        archive->record(next.entry);
    }
    next.whole = std::move(whole);
    callRun = std::move(next);
}

std::optional<HistoryEntry> AppModel::wholeEntry(const RecordingRun& run, const HistoryEntry& entry) const {
    if (!run.whole) return std::nullopt;
    const WholeCall& whole = *run.whole;
    HistoryEntry call = entry;
    call.start = whole.start;
    call.seconds = uptime() - whole.startedAt;
    call.score = whole.tally.score(entry.mic);
    call.parts = whole.tally.parts(entry.mic);
    call.speakers = HistoryEntry::speakersFor(whole.onSpeakers || run.onSpeakers, whole.tapped || run.tapped,
                                              whole.farEndHeard || run.farEndHeard);
    return call;
}

std::optional<HistoryEntry> AppModel::lastCallEntry() const {
    const auto& id = lastCallID.peek();
    if (!id) return std::nullopt;
    const auto& entries = archive->entries();
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const HistoryEntry& e) { return e.id == *id; });
    if (found == entries.end()) return std::nullopt;
    if (!lastCallWhole.peek()) return *found;
    HistoryEntry whole = *lastCallWhole.peek();
    whole.file = found->file;
    return whole;
}

void AppModel::observeRuns(const Verdict& holding, const Meters& meters, const std::set<Issue>& judged) {
    const double now = uptime();
    if (callRun) {
        const DeviceFacts& mic = callRun->entry.mic;
        callRun->tally.observe(holding, meters, &judged, &mic, now);
        if (callRun->whole) callRun->whole->tally.observe(holding, meters, &judged, &mic, now);
        if (meters.farEndHeard) callRun->farEndHeard = true;
    }
    if (memoRun) {
        memoRun->tally.observe(holding, meters, &judged, &memoRun->entry.mic, now);
        memoSeconds.set(static_cast<int>(std::trunc(now - memoRun->startedAt)));
    }
}

void AppModel::appendPoints(const TimelineColumn& column) {
    if (!callRun && !memoRun) return;
    const TakeOverview::Bin point = stripPoint(column);
    if (callRun) callRun->points.push_back(point);
    if (memoRun) memoRun->points.push_back(point);
}

std::optional<CallScore> AppModel::liveScore() const {
    const RecordingRun* run = callRun ? &*callRun : memoRun ? &*memoRun : nullptr;
    if (run) return run->tally.score(run->entry.mic);
    if (const auto& running = check_.running()) return checkScore(*running);
    return std::nullopt;
}

std::optional<CallScore> AppModel::checkScore(const ReadyCheck& check) const {
    const auto& mic = device.peek();
    if (!mic) return std::nullopt;
    return CallScore::compute(check.summary(), *mic);
}

// --- The far end ---

void AppModel::configureFarEnd() {
    const AudioWorld& w = world.peek();
    bool onSpeakers = false;
    std::optional<std::string> output;
    if (callRun && w.outputIsSpeakers) {
        onSpeakers = true;
        if (leaveOutFarEnd.peek()) output = w.defaultOutputUID;
    }
    const std::optional<Uuid> runID = callRun ? std::optional<Uuid>(callRun->entry.id) : std::nullopt;

    if (engine_) {
        const auto callers = output ? MonitorPolicy::callers(w.users, ownPID) : std::vector<InputUser>{};
        std::weak_ptr<AppModel> weak = weak_from_this();
        engine_->setFarEnd(output, callers, w.processListChanges, [weak, runID](bool tapped) {
            auto model = weak.lock();
            if (!tapped || !model) return;
            // A report for a run that has ended, or for another run, changes nothing.
            if (model->callRun && runID && model->callRun->entry.id == *runID) model->callRun->tapped = true;
        });
    }
    if (onSpeakers && callRun) callRun->onSpeakers = true;
}

// --- Memos ---

void AppModel::toggleRecording() {
    if (memoRequested.peek()) {
        memoRequested.set(false);
        tick();
        return;
    }
    // A memo waits while a check runs or a call is being recorded; the panel says why.
    if (check_.running() || callRecorded.peek()) return;
    player_->stop();
    player_->state().setKey(std::nullopt);
    player_->state().setPosition(0);
    lastMemoID.set(std::nullopt);
    recordingNote.set(std::nullopt);
    memoRequested.set(true);
    if (access.peek() == AuthorizationStatus::notDetermined) requestAccess();
    tick();
}

void AppModel::syncMemo(const std::optional<DeviceFacts>& current) {
    if (memoRun) {
        const DeviceFacts& mic = memoRun->entry.mic;
        const auto& connected = inputs.peek();
        const bool stillThere =
            std::any_of(connected.begin(), connected.end(), [&](const DeviceFacts& d) { return d.uid == mic.uid; });
        const bool sameMic = !current || (current->uid == mic.uid && sameRate(current->sampleRate, mic.sampleRate));
        if (!(memoRequested.peek() && stillThere && sameMic)) {
            if (memoRequested.peek()) {
                memoRequested.set(false);
                recordingNote.set(stillThere ? std::string("Recording ended: the mic changed.")
                                             : "Recording ended: " + mic.name + " is gone.");
            }
            finishMemo(false);
        }
    }
    if (memoRequested.peek() && !memoRun && current) {
        RecordingRun run;
        run.entry = freshEntry(HistoryEntry::Kind::recording, *current, std::nullopt);
        run.startedAt = uptime();
        run.settled = true;
        openWriter(run);
        const bool opened = run.writer != nullptr;
        memoRun = std::move(run);
        // Without a file the memo ends, without a note, at the next step.
        if (!opened) memoRequested.set(false);
    }
}

void AppModel::finishMemo(bool closeNow) {
    if (!memoRun) return;
    RecordingRun run = std::move(*memoRun);
    memoRun.reset();
    memoSeconds.set(std::nullopt);
    const auto entry = finishRun(std::move(run), closeNow);
    lastMemoID.set(entry ? std::optional<Uuid>(entry->id) : std::nullopt);
}

void AppModel::syncWriters() {
    callRecorded.set(callRun && callRun->writer);
    if (!engine_) return;
    std::vector<std::shared_ptr<TakeWriter>> writers;
    if (callRun && callRun->writer) writers.push_back(callRun->writer);
    if (memoRun && memoRun->writer) writers.push_back(memoRun->writer);
    engine_->setWriters(std::move(writers));
}

void AppModel::writerFailed(const std::shared_ptr<TakeWriter>& writer) {
    if (memoRun && memoRun->writer == writer) {
        memoRequested.set(false);
        recordingNote.set(std::string("Recording ended: it could not be saved."));
        finishMemo(false);
        syncWriters();
        return;
    }
    if (callRun && callRun->writer == writer) {
        // The recorded segment ends and stays in the history; the call goes on
        // unrecorded until the user switches recording off and on again.
        splitCall(false);
        if (callRun) callRun->recorded = true;
    }
    syncWriters();
}

void AppModel::closeLastMemo() {
    std::optional<std::string> file;
    if (const auto& id = lastMemoID.peek()) {
        for (const auto& e : archive->entries()) {
            if (e.id == *id) {
                file = e.file;
                break;
            }
        }
    }
    if (player_->state().key() == file) {
        player_->stop();
        player_->state().setKey(std::nullopt);
        player_->state().setPosition(0);
    }
    lastMemoID.set(std::nullopt);
}

void AppModel::chooseRecordingsFolder() {
    if (!askForFolder) return;
    const auto chosen = askForFolder(archive->folder());
    if (!chosen) return;
    settings.saveRecordingsFolder(*chosen);
    // Runs already recording keep writing where they began.
    archive->useFolder(*chosen);
}

// --- Playing and trashing entries ---

std::optional<std::string> AppModel::playNote() const {
    // Read as tracked values, so a view that shows the note follows it.
    if (!MonitorPolicy::callers(world.get().users, ownPID).empty()) return std::string("Play after the call");
    if (memoRequested.get()) return std::string("Play after the recording");
    return std::nullopt;
}

void AppModel::playEntry(const HistoryEntry& entry) {
    if (playNote() || !entry.file) return;
    Playback& state = player_->state();
    if (state.playing() && state.key() == entry.file) {
        player_->stop();
        return;
    }
    if (engine_) engine_->setPaused(true);
    player_->playFile(*entry.file, 0, true);
    if (!state.playing() || !state.key()) {
        if (engine_) engine_->setPaused(false);
    }
}

void AppModel::seekEntry(const HistoryEntry& entry, double position) {
    if (!entry.file) return;
    const double p = std::isnan(position) ? 0 : std::clamp(position, 0.0, std::max(0.0, entry.seconds));
    Playback& state = player_->state();
    if (state.playing() && state.key() == entry.file) {
        player_->playFile(*entry.file, p, false);
        return;
    }
    player_->stop();
    state.setKey(entry.file);
    state.setPosition(p);
}

void AppModel::showRecordingsFolder() {
    if (!archive) return;
    std::weak_ptr<AppModel> weak = shared_from_this();
    archive->openFolder([weak](const std::string& reason) {
        if (auto model = weak.lock(); model && model->alert) model->alert("Couldn't show the folder in Files", reason);
    });
}

void AppModel::deleteEntry(const HistoryEntry& entry) {
    // A recording still being written is refused by the archive, and keeps playing.
    if (entry.file && !isBeingWritten(*entry.file) && player_->state().key() == entry.file) {
        player_->stop();
        player_->state().setKey(std::nullopt);
        player_->state().setPosition(0);
    }
    archive->moveEntryToTrash(entry);
}

// --- Check writers and the end of the program ---

void AppModel::checkWriterFinished(const std::shared_ptr<TakeWriter>& writer, const HistoryEntry& entry) {
    std::erase(checkWriters, writer);
    archive->seal(entry);
}

void AppModel::shutDown() {
    memoRequested.set(false);
    endCall(false, true);
    finishMemo(true);
    for (const auto& writer : checkWriters) writer->closeNow();
    archive->drain();
}

} // namespace talvane
