// The recordings: the call run of every followed call (its history entry, its
// tally and, with "Record calls" on, its file), memos, the far-end marks of a
// call heard on speakers, check takes, playing and trashing history entries,
// and closing everything at termination. All of it runs on the main thread.

#include "Talvane/recordings/Recorder.hpp"

#include "core/checks/MonitorPolicy.hpp"
#include "platform/files/Files.hpp"
#include "platform/log/Logger.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace talvane {
namespace {

// The function-local static builds the logger on first use.
const Logger& recordingLog() {
    static const Logger log("recording");
    return log;
}

// -60 dB and below give 0, 0 dB and above 1; a missing level or one that is
// not a number gives 0.
float unit(std::optional<float> level) {
    // For example, -30 dB gives 0.5, -80 dB gives 0 and +3 dB gives 1.
    if (!level || std::isnan(*level)) return 0;
    return std::clamp((*level + 60.0f) / 60.0f, 0.0f, 1.0f);
}

// A rate that is not a number never matches, so a device whose rate cannot be
// read ends the run rather than carrying on with a wrong one.
bool sameRate(double a, double b) { return !std::isnan(a) && !std::isnan(b) && a == b; }

// Score, file and the other fields stay at their defaults until the run finishes.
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
    // The file of a call that never counted, then its mark; nothing is lost if it cannot go.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        recordingLog().info("unsettled file stays: " + path);
        return;
    }
    // The mark is cleared only once the file is gone or never existed, so a file that stays keeps
    // its mark.
    TakeWriter::unmark(path);
}

// A path as paths are compared here: without "." or ".." parts or doubled slashes.
std::string normalPath(const std::string& path) { return std::filesystem::path(path).lexically_normal().string(); }

} // namespace

// Noise is the louder of the background and other levels. `other` records only whether an other
// level is present.
TakeOverview::Bin stripPoint(const TimelineColumn& column) {
    TakeOverview::Bin bin;
    bin.voice = unit(column.voiceDB);
    bin.noise = std::max(unit(column.backgroundDB), unit(column.otherDB));
    bin.other = column.otherDB.has_value();
    return bin;
}

// Makes one point per column, and TakeOverview::folded fits them to the duration.
TakeOverview overviewStrip(std::span<const TimelineColumn> columns, double duration) {
    std::vector<TakeOverview::Bin> points;
    points.reserve(columns.size());
    for (const auto& column : columns) points.push_back(stripPoint(column));
    return TakeOverview::folded(points, duration);
}

Recorder::Recorder(std::shared_ptr<Archive> archive, std::shared_ptr<DispatchQueue> main, std::shared_ptr<Clock> clock,
                   Player::Outputs outputs, std::int32_t ownPID, Hooks hooks, Shown shown)
    : archive_(std::move(archive)), main_(main), ownPID_(ownPID), hooks_(std::move(hooks)), shown_(shown) {
    // The archive's hook holds a token that dies first with the recorder, so
    // an archive kept longer asks nobody.
    std::weak_ptr<int> token = alive_;
    // Once the recorder is gone the token has expired, and the archive is told nothing is being
    // written.
    archive_->isBeingWritten = [this, token](const std::string& path) {
        return !token.expired() && isBeingWritten(path);
    };
    // An empty outputs function falls back to the default outputs of the installed sound server.
    player_ = std::make_unique<Player>(std::move(main), std::move(clock),
                                       outputs ? std::move(outputs) : Player::defaultOutputs());
    // The player lives and dies with the recorder.
    player_->onChange = [this] { playbackChanged(); };
}

// Closing the lock descriptor releases the folder lock.
Recorder::~Recorder() { releaseCallLock(); }

std::vector<InputUser> Recorder::callers() const { return MonitorPolicy::callers(shown_.world.peek().users, ownPID_); }

void Recorder::playbackChanged() {
    // Playing sounds through the speakers the microphone may hear: analysis
    // waits while anything plays.
    const Playback& state = player_->state();
    // Analysis pauses only while something with a key is playing, and only while the engine runs.
    if (hooks_.engineRunning()) hooks_.setPaused(state.playing() && state.key());
    hooks_.refreshCheckResult();
}

// Counts the call and memo writers, every check writer, and call files whose finish callback has
// not come yet.
bool Recorder::isBeingWritten(const std::string& path) const {
    const auto writes = [&](const std::shared_ptr<TakeWriter>& writer) { return writer && writer->path() == path; };
    if (callRun_ && writes(callRun_->writer)) return true;
    if (memoRun_ && writes(memoRun_->writer)) return true;
    if (std::any_of(checkWriters_.begin(), checkWriters_.end(), writes)) return true;
    return finishing_.count(path) > 0;
}

// --- Call runs ---

void Recorder::syncCallRun(const std::optional<DeviceFacts>& current, const std::optional<std::string>& app) {
    // At most one of these branches runs per sync. In order, they are: the app is gone, the mic or
    // its rate changed, the Record calls setting flipped, or a pending call settled.
    if (callRun_) {
        const DeviceFacts& mic = callRun_->entry.mic;
        if (!app) {
            // Only the app going away counts as a call ending, so only that is reported.
            endCall(true, false);
        } else if (current && (current->uid != mic.uid || !sameRate(current->sampleRate, mic.sampleRate))) {
            endCall(false, false);
        } else if (callRun_->recorded != hooks_.recordCalls()) {
            splitCall(hooks_.recordCalls());
        } else if (!callRun_->settled && !hooks_.callPending()) {
            // The pending run now enters the history, and its file is marked with its entry.
            callRun_->settled = true;
            if (callRun_->writer) callRun_->writer->keep(callRun_->entry);
            archive_->record(callRun_->entry);
        }
    }

    // Because an ended run leaves callRun_ empty, a mic change ends the old run and opens a new
    // one on the new mic in the same sync.
    if (app && current && !callRun_) {
        RecordingRun run;
        run.entry = freshEntry(HistoryEntry::Kind::call, *current, app);
        run.startedAt = hooks_.now();
        // A pending run stays out of the history, and its file is removed if it ends before
        // settling.
        run.settled = !hooks_.callPending();
        if (hooks_.recordCalls()) {
            openWriter(run);
        } else if (run.settled) {
            archive_->record(run.entry);
        }
        callRun_ = std::move(run);
    }

    // lastCallID is cleared once a settled run is under way.
    if (callRun_ && callRun_->settled && shown_.lastCallID.peek()) shown_.lastCallID.set(std::nullopt);

    configureFarEnd();
    syncMemo(current);
    // syncWriters runs last so it sees writers opened or closed above.
    syncWriters();
}

void Recorder::openWriter(RecordingRun& run) {
    // recorded is set even when no writer opens, so the setting check in syncCallRun does not keep
    // splitting.
    run.recorded = true;
    const auto& folder = archive_->folder();
    // The lock applies only to calls, and only when the archive has a folder.
    if (run.entry.kind == HistoryEntry::Kind::call && folder && !takeCallLock(*folder)) {
        // Another copy of the program records calls into this folder: it has this one.
        recordingLog().info("call not recorded: another copy records calls into " + *folder);
        run.entry.file.reset();
        if (run.settled) archive_->record(run.entry);
        return;
    }
    std::weak_ptr<int> token = alive_;
    // A failure callback arriving after the recorder is gone does nothing, because the token has
    // expired.
    run.writer = archive_->startWriter(run.entry.kind, run.entry.mic, run.entry.start,
                                       [this, token](const std::shared_ptr<TakeWriter>& writer) {
                                           if (!token.expired()) writerFailed(writer);
                                       });
    run.entry.file = run.writer ? std::optional<std::string>(run.writer->path()) : std::nullopt;
    // An unsettled run is kept and recorded later, when syncCallRun settles it.
    if (!run.settled) return;
    if (run.writer) run.writer->keep(run.entry);
    archive_->record(run.entry);
}

void Recorder::endCall(bool ended, bool closeNow) {
    if (!callRun_) return;
    // The run is moved out first, so callRun_ is already empty while it finishes.
    RecordingRun run = std::move(*callRun_);
    callRun_.reset();
    const auto entry = finishRun(run, closeNow);
    // Unsettled runs give no entry, and runs ended for a mic change or split are not reported.
    if (!entry || !ended) return;

    const auto whole = wholeEntry(run, *entry);
    const HistoryEntry& call = whole ? *whole : *entry;
    // A call without a score is not shown or reported.
    if (!call.score) return;
    // The segment's id is stored, and the whole call separately; lastCallEntry joins them.
    shown_.lastCallID.set(entry->id);
    shown_.lastCallWhole.set(whole);
    hooks_.event("callEnded",
                 {{"score", call.score->value}, {"seconds", static_cast<std::int64_t>(std::trunc(call.seconds))}});
    hooks_.callEnded(call);
}

std::optional<HistoryEntry> Recorder::finishRun(RecordingRun run, bool closeNow) {
    // An unsettled run's file goes at once on closeNow, or after the writer finishes otherwise.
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
    entry.seconds = hooks_.now() - run.startedAt;
    entry.score = run.tally.score(entry.mic);
    entry.parts = run.tally.parts(entry.mic);
    entry.strip = TakeOverview::folded(run.points, entry.seconds);
    entry.unfinished.reset();
    entry.speakers = HistoryEntry::speakersFor(run.onSpeakers, run.tapped, run.farEndHeard);
    // The writer keeps the final entry before the history records it.
    if (run.writer) run.writer->keep(entry);
    archive_->record(entry);

    if (run.writer) {
        if (closeNow) {
            run.writer->closeNow();
        } else {
            const std::string path = run.writer->path();
            // The path stays in finishing_, so isBeingWritten holds true until the finish callback
            // seals the entry.
            finishing_.insert(path);
            std::weak_ptr<int> token = alive_;
            run.writer->finish([this, token, entry, path](bool) {
                if (token.expired()) return;
                if (auto at = finishing_.find(path); at != finishing_.end()) finishing_.erase(at);
                archive_->seal(entry);
            });
        }
    }
    return entry;
}

void Recorder::splitCall(bool recording) {
    if (!callRun_) return;
    // The copy is needed because endCall moves the run out.
    const RecordingRun old = *callRun_;
    endCall(false, false);

    WholeCall whole;
    // The first split starts the whole call from the first segment. Later splits carry it on, its
    // tally having been fed by observeRuns meanwhile.
    if (old.whole) {
        whole = *old.whole;
    } else {
        whole.start = old.entry.start;
        whole.startedAt = old.startedAt;
        whole.tally = old.tally;
    }
    // A flag seen in any segment stays set for the whole call.
    whole.onSpeakers = whole.onSpeakers || old.onSpeakers;
    whole.tapped = whole.tapped || old.tapped;
    whole.farEndHeard = whole.farEndHeard || old.farEndHeard;

    RecordingRun next;
    next.entry = freshEntry(HistoryEntry::Kind::call, old.entry.mic, old.entry.app);
    next.startedAt = hooks_.now();
    // A split keeps the pending or settled status of the call.
    next.settled = old.settled;
    if (recording) {
        openWriter(next);
    } else if (next.settled) {
        archive_->record(next.entry);
    }
    next.whole = std::move(whole);
    callRun_ = std::move(next);
}

std::optional<HistoryEntry> Recorder::wholeEntry(const RecordingRun& run, const HistoryEntry& entry) const {
    if (!run.whole) return std::nullopt;
    const WholeCall& whole = *run.whole;
    HistoryEntry call = entry;
    call.start = whole.start;
    // Seconds run from the first segment's start to now.
    call.seconds = hooks_.now() - whole.startedAt;
    call.score = whole.tally.score(entry.mic);
    call.parts = whole.tally.parts(entry.mic);
    call.speakers = HistoryEntry::speakersFor(whole.onSpeakers || run.onSpeakers, whole.tapped || run.tapped,
                                              whole.farEndHeard || run.farEndHeard);
    return call;
}

std::optional<HistoryEntry> Recorder::lastCallEntry() const {
    const auto& id = shown_.lastCallID.peek();
    if (!id) return std::nullopt;
    const auto& entries = archive_->entries();
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const HistoryEntry& e) { return e.id == *id; });
    // If the segment has been deleted from the history, there is no last call.
    if (found == entries.end()) return std::nullopt;
    if (!shown_.lastCallWhole.peek()) return *found;
    HistoryEntry whole = *shown_.lastCallWhole.peek();
    // The whole call takes the file of its last segment.
    whole.file = found->file;
    return whole;
}

void Recorder::observeRuns(const Verdict& holding, const Meters& meters, const std::set<Issue>& judged) {
    const double now = hooks_.now();
    if (callRun_) {
        const DeviceFacts& mic = callRun_->entry.mic;
        callRun_->tally.observe(holding, meters, &judged, &mic, now);
        // The whole call's tally sees the same readings as the segment's.
        if (callRun_->whole) callRun_->whole->tally.observe(holding, meters, &judged, &mic, now);
        if (meters.farEndHeard) callRun_->farEndHeard = true;
    }
    if (memoRun_) {
        memoRun_->tally.observe(holding, meters, &judged, &memoRun_->entry.mic, now);
        // For example, 12.7 s shows as 12.
        shown_.memoSeconds.set(static_cast<int>(std::trunc(now - memoRun_->startedAt)));
    }
}

void Recorder::appendPoints(const TimelineColumn& column) {
    if (!callRun_ && !memoRun_) return;
    const TakeOverview::Bin point = stripPoint(column);
    if (callRun_) callRun_->points.push_back(point);
    if (memoRun_) memoRun_->points.push_back(point);
}

std::optional<CallScore> Recorder::runScore() const {
    // A call run takes precedence over a memo.
    const RecordingRun* run = callRun_ ? &*callRun_ : memoRun_ ? &*memoRun_ : nullptr;
    if (run) return run->tally.score(run->entry.mic);
    return std::nullopt;
}

// --- The far end ---

void Recorder::configureFarEnd() {
    const AudioWorld& w = shown_.world.peek();
    bool onSpeakers = false;
    std::optional<std::string> output;
    if (callRun_ && w.outputIsSpeakers) {
        onSpeakers = true;
        // The far end is left out only during a call on speakers, and only when the hook asks for
        // it.
        if (hooks_.leaveOutFarEnd()) output = w.defaultOutputUID;
    }
    const std::optional<Uuid> runID = callRun_ ? std::optional<Uuid>(callRun_->entry.id) : std::nullopt;

    if (hooks_.engineRunning()) {
        const auto users = output ? callers() : std::vector<InputUser>{};
        std::weak_ptr<int> token = alive_;
        // The tap report is tied to the run id captured here.
        hooks_.setFarEnd(output, users, w.processListChanges, [this, token, runID](bool tapped) {
            if (!tapped || token.expired()) return;
            // A report for a run that has ended, or for another run, changes nothing.
            if (callRun_ && runID && callRun_->entry.id == *runID) callRun_->tapped = true;
        });
    }
    // onSpeakers is recorded even while the engine is stopped.
    if (onSpeakers && callRun_) callRun_->onSpeakers = true;
}

// --- Memos ---

void Recorder::toggleRecording() {
    if (shown_.memoRequested.peek()) {
        // Clearing the request makes syncMemo finish the running memo.
        shown_.memoRequested.set(false);
        hooks_.tick();
        return;
    }
    // A memo waits while a check runs or a call is being recorded; the panel says why.
    if (hooks_.checkRunning() || shown_.callRecorded.peek()) return;
    // Anything playing stops and the playback position resets, so the memo starts with nothing
    // playing.
    player_->stop();
    player_->state().setKey(std::nullopt);
    player_->state().setPosition(0);
    shown_.lastMemoID.set(std::nullopt);
    shown_.recordingNote.set(std::nullopt);
    shown_.memoRequested.set(true);
    hooks_.askAccess();
    hooks_.tick();
}

void Recorder::syncMemo(const std::optional<DeviceFacts>& current) {
    auto& memoRequested = shown_.memoRequested;
    if (memoRun_) {
        const DeviceFacts& mic = memoRun_->entry.mic;
        const auto& connected = shown_.inputs.peek();
        const bool stillThere =
            std::any_of(connected.begin(), connected.end(), [&](const DeviceFacts& d) { return d.uid == mic.uid; });
        // With no current mic the memo carries on; only a different uid or rate ends it.
        const bool sameMic = !current || (current->uid == mic.uid && sameRate(current->sampleRate, mic.sampleRate));
        if (!(memoRequested.peek() && stillThere && sameMic)) {
            if (memoRequested.peek()) {
                memoRequested.set(false);
                // A mic that is still connected means it changed; otherwise it is named as gone.
                shown_.recordingNote.set(stillThere ? std::string("Recording ended: the mic changed.")
                                                    : "Recording ended: " + mic.name + " is gone.");
            }
            finishMemo(false);
        }
    }
    if (memoRequested.peek() && !memoRun_ && current) {
        RecordingRun run;
        run.entry = freshEntry(HistoryEntry::Kind::recording, *current, std::nullopt);
        run.startedAt = hooks_.now();
        // A memo has no pending stage, so it is settled from the start.
        run.settled = true;
        openWriter(run);
        const bool opened = run.writer != nullptr;
        memoRun_ = std::move(run);
        // Without a file the memo ends, without a note, at the next step.
        if (!opened) memoRequested.set(false);
    }
}

void Recorder::finishMemo(bool closeNow) {
    if (!memoRun_) return;
    RecordingRun run = std::move(*memoRun_);
    memoRun_.reset();
    shown_.memoSeconds.set(std::nullopt);
    const auto entry = finishRun(std::move(run), closeNow);
    // With no entry, the last memo is cleared.
    shown_.lastMemoID.set(entry ? std::optional<Uuid>(entry->id) : std::nullopt);
}

void Recorder::syncWriters() {
    shown_.callRecorded.set(callRun_ && callRun_->writer);
    // The lock is released whenever no call is being written.
    if (!(callRun_ && callRun_->writer)) releaseCallLock();
    if (!hooks_.engineRunning()) return;
    std::vector<std::shared_ptr<TakeWriter>> writers;
    if (callRun_ && callRun_->writer) writers.push_back(callRun_->writer);
    if (memoRun_ && memoRun_->writer) writers.push_back(memoRun_->writer);
    // The engine is handed writers only while it runs.
    hooks_.setWriters(std::move(writers));
}

void Recorder::writerFailed(const std::shared_ptr<TakeWriter>& writer) {
    if (memoRun_ && memoRun_->writer == writer) {
        shown_.memoRequested.set(false);
        shown_.recordingNote.set(std::string("Recording ended: it could not be saved."));
        finishMemo(false);
        syncWriters();
        return;
    }
    if (callRun_ && callRun_->writer == writer) {
        // The recorded segment ends and stays in the history; the call goes on
        // unrecorded until the user switches recording off and on again.
        splitCall(false);
        // Marked as recorded, the run matches the setting while Record calls stays on, so
        // syncCallRun does not split again.
        if (callRun_) callRun_->recorded = true;
    }
    syncWriters();
}

void Recorder::closeLastMemo() {
    std::optional<std::string> file;
    if (const auto& id = shown_.lastMemoID.peek()) {
        for (const auto& e : archive_->entries()) {
            if (e.id == *id) {
                file = e.file;
                break;
            }
        }
    }
    // When the memo is not found, file is absent and a player with no key also matches; that only
    // resets an already empty state.
    if (player_->state().key() == file) {
        player_->stop();
        player_->state().setKey(std::nullopt);
        player_->state().setPosition(0);
    }
    shown_.lastMemoID.set(std::nullopt);
}

// --- Playing and trashing entries ---

std::optional<std::string> Recorder::playNote() const {
    // Read as tracked values, so a view that shows the note follows it.
    if (!MonitorPolicy::callers(shown_.world.get().users, ownPID_).empty()) return std::string("Play after the call");
    if (shown_.memoRequested.get()) return std::string("Play after the recording");
    return std::nullopt;
}

void Recorder::playEntry(const HistoryEntry& entry) {
    // Playing is refused during a call or a memo, and for entries without a file.
    if (playNote() || !entry.file) return;
    Playback& state = player_->state();
    if (state.playing() && state.key() == entry.file) {
        player_->stop();
        return;
    }
    // Analysis pauses before the sound starts, and is resumed below if nothing started.
    if (hooks_.engineRunning()) hooks_.setPaused(true);
    player_->playFile(*entry.file, 0, true);
    if (!state.playing() || !state.key()) {
        if (hooks_.engineRunning()) hooks_.setPaused(false);
    }
}

void Recorder::seekEntry(const HistoryEntry& entry, double position) {
    if (!entry.file) return;
    // The position is clamped to the entry's length, and a negative length counts as 0.
    const double p = std::isnan(position) ? 0 : std::clamp(position, 0.0, std::max(0.0, entry.seconds));
    Playback& state = player_->state();
    // If this file is playing, it restarts at p; otherwise the position is only stored for the
    // next resumed play.
    if (state.playing() && state.key() == entry.file) {
        player_->playFile(*entry.file, p, false);
        return;
    }
    player_->stop();
    state.setKey(entry.file);
    state.setPosition(p);
}

void Recorder::deleteEntry(const HistoryEntry& entry) {
    // A recording still being written is refused by the archive, and keeps playing.
    if (entry.file && !isBeingWritten(*entry.file) && player_->state().key() == entry.file) {
        player_->stop();
        player_->state().setKey(std::nullopt);
        player_->state().setPosition(0);
    }
    archive_->moveEntryToTrash(entry);
}

void Recorder::stopPlayback() {
    player_->stop();
    player_->state().setKey(std::nullopt);
    player_->state().setPosition(0);
}

// --- Check takes ---

std::optional<HistoryEntry> Recorder::entryForKey(const std::string& key) const {
    // A key is an entry's file first: a take's uid never looks like an absolute path.
    for (const auto& entry : archive_->entries()) {
        if (entry.file && *entry.file == key) return entry;
    }
    return std::nullopt;
}

// A key that names an entry's file plays as a history entry.
void Recorder::playTake(const std::string& key) {
    if (const auto entry = entryForKey(key)) {
        playEntry(*entry);
        return;
    }
    const auto& takes = shown_.micTakes.peek();
    const auto found = takes.find(key);
    // On refusal or a missing take, the check result is refreshed so the panel shows why.
    if (playNote() || found == takes.end()) {
        hooks_.refreshCheckResult();
        return;
    }
    Playback& state = player_->state();
    if (state.playing() && state.key() == key) {
        player_->stop();
        return;
    }
    if (hooks_.engineRunning()) hooks_.setPaused(true);
    const Recording& take = found->second;
    // Play copies the samples while preparing, so the map may replace the take later.
    player_->play(take, take.device.uid, 0, true, take.duration());
    if (!state.playing() || !state.key()) {
        if (hooks_.engineRunning()) hooks_.setPaused(false);
    }
}

void Recorder::seekTake(const std::string& key, double position) {
    if (const auto entry = entryForKey(key)) {
        seekEntry(*entry, position);
        return;
    }
    const auto& takes = shown_.micTakes.peek();
    if (const auto found = takes.find(key); found != takes.end()) player_->seek(found->second, position);
}

void Recorder::archiveCheck(const std::vector<std::int16_t>& samples, double sampleRate,
                            const FinishedCheck& finished) {
    const bool hasSamples = !samples.empty();
    // The engine keeps at most the last 120 s: the take's own length is what it holds.
    const double duration =
        hasSamples && sampleRate > 0 ? static_cast<double>(samples.size()) / sampleRate : finished.duration;
    const TakeOverview strip = overviewStrip(finished.columns, duration);
    // Only a check with samples that was not stopped becomes a playable take.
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
    // A file is written only when there are samples and a device uid, and no failure callback is
    // given.
    if (hasSamples && !finished.device.uid.empty())
        writer = archive_->startWriter(HistoryEntry::Kind::check, finished.device, finished.start, nullptr);
    // Without a writer, the check still enters the history, without a file.
    if (!writer) {
        archive_->record(entry);
        return;
    }
    entry.file = writer->path();
    writer->keep(entry);
    archive_->record(entry);
    // Listing the writer keeps isBeingWritten true until checkWriterFinished runs.
    checkWriters_.push_back(writer);
    writer->writeAll(samples);
    std::weak_ptr<int> token = alive_;
    writer->finish([this, token, writer, entry](bool) {
        if (!token.expired()) checkWriterFinished(writer, entry);
    });
}

// Keeps one take per device uid and at most maxTakes of them, the oldest going first.
void Recorder::addTake(Recording take) {
    const std::string uid = take.device.uid;
    if (player_->state().key() == uid) {
        // A replaced take is not resumed.
        player_->stop();
        player_->state().setKey(std::nullopt);
        player_->state().setPosition(0);
    }
    std::erase(takeOrder_, uid);
    // The uid moves to the back, so the front is always the oldest.
    takeOrder_.push_back(uid);
    // The map is edited as a copy and set back, so watchers of micTakes are told once.
    auto takes = shown_.micTakes.peek();
    takes[uid] = take;
    while (takeOrder_.size() > maxTakes) {
        takes.erase(takeOrder_.front());
        takeOrder_.erase(takeOrder_.begin());
    }
    shown_.micTakes.set(std::move(takes));
    // Outside a comparison only the newest take is kept; during one, takes pile up.
    if (!hooks_.comparing()) compared_.clear();
    compared_.push_back(std::move(take));
    hooks_.refreshCheckResult();
}

// --- Check writers and the end of the program ---

void Recorder::checkWriterFinished(const std::shared_ptr<TakeWriter>& writer, const HistoryEntry& entry) {
    std::erase(checkWriters_, writer);
    archive_->seal(entry);
}

void Recorder::shutDown() {
    shown_.memoRequested.set(false);
    // Ends the call unreported and closes the writers at once rather than waiting.
    endCall(false, true);
    finishMemo(true);
    for (const auto& writer : checkWriters_) writer->closeNow();
    // Draining the archive comes after every writer has been closed.
    archive_->drain();
}

// --- Recordings left behind and the call lock ---

void Recorder::recoverFiles() {
    // The archive's queue runs the log's load before this, and the main queue
    // its merge before the reply: the entries are then those of the log.
    std::weak_ptr<int> token = alive_;
    archive_->queue()->async([this, token, main = main_] {
        main->async([this, token] {
            if (token.expired()) return;
            std::set<std::string> folders;
            // The folders are normalized into a set, so the same folder is scanned once.
            for (const auto& f : archive_->earlierFolders()) folders.insert(normalPath(f));
            if (const auto& folder = archive_->folder()) folders.insert(normalPath(*folder));
            std::set<std::string> listed;
            for (const auto& e : archive_->entries()) {
                if (e.file) listed.insert(normalPath(*e.file));
            }
            // The file work runs on the archive's queue; only adoption comes back to the main
            // queue.
            archive_->queue()->async([this, token, main = main_, folders, listed] {
                std::vector<TakeWriter::Leftover> adopt;
                for (const auto& folder : folders) {
                    for (auto& leftover : TakeWriter::leftovers(folder)) {
                        if (listed.count(normalPath(leftover.path))) {
                            // The history has it and seals it.
                            TakeWriter::unmark(leftover.path);
                        } else if (leftover.unreadable) {
                            recordingLog().error("left as it is: the mark of " + leftover.path + " does not read");
                        } else if (!leftover.record) {
                            recordingLog().info("removed the recording of a call that never counted: " + leftover.path);
                            TakeWriter::discard(leftover.path);
                        } else {
                            adopt.push_back(std::move(leftover));
                        }
                    }
                }
                if (adopt.empty()) return;
                main->async([this, token, adopt = std::move(adopt)]() mutable {
                    if (!token.expired()) adoptLeftovers(std::move(adopt));
                });
            });
        });
    });
}

void Recorder::adoptLeftovers(std::vector<TakeWriter::Leftover> leftovers) {
    for (auto& leftover : leftovers) {
        HistoryEntry entry = std::move(*leftover.record);
        entry.file = leftover.path;
        const auto& entries = archive_->entries();
        // Entries recorded since the listing are skipped by id, and so are paths the archive does
        // not hold.
        if (std::any_of(entries.begin(), entries.end(), [&](const HistoryEntry& e) { return e.id == entry.id; }))
            continue;
        if (!archive_->holds(leftover.path)) continue;
        recordingLog().info("listed again: " + leftover.path);
        archive_->record(entry);
        // The entry is recorded, then sealed.
        archive_->seal(entry);
    }
}

bool Recorder::takeCallLock(const std::string& folder) {
    const std::string normal = normalPath(folder);
    // If this folder's lock is already held, it is kept.
    if (callLockFd_ >= 0 && callLockFolder_ == normal) return true;
    releaseCallLock();
    // Without the folder there is nothing to lock: the writer reports why it cannot record.
    if (Files::makeFolders(normal)) return true;
    // The lock is an flock on the folder itself. O_CLOEXEC keeps the descriptor out of child
    // processes.
    const int fd = ::open(normal.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // If the folder cannot be opened, the call is recorded without a lock.
    if (fd < 0) return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Only EWOULDBLOCK means another process holds the lock; any other error records anyway.
        const bool taken = errno == EWOULDBLOCK;
        ::close(fd);
        // A file system without locks records as before.
        return !taken;
    }
    // Keeping the descriptor open holds the lock until releaseCallLock closes it.
    callLockFd_ = fd;
    callLockFolder_ = normal;
    return true;
}

void Recorder::releaseCallLock() {
    if (callLockFd_ < 0) return;
    ::close(callLockFd_);
    callLockFd_ = -1;
    callLockFolder_.clear();
}

} // namespace talvane
