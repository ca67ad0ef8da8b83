#pragma once

#include "Talvane/recordings/Archive.hpp"
#include "Talvane/recordings/FinishedCheck.hpp"
#include "Talvane/recordings/Player.hpp"
#include "Talvane/recordings/RecordingRun.hpp"
#include "capture/AudioWorld.hpp"
#include "core/checks/CheckOutcome.hpp"
#include "core/checks/ReadyCheck.hpp"
#include "core/diagnosis/CallScore.hpp"
#include "core/diagnosis/DeviceFacts.hpp"
#include "core/diagnosis/Timeline.hpp"
#include "core/diagnosis/Verdict.hpp"
#include "core/history/HistoryEntry.hpp"
#include "core/measurement/Meters.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/observation/Observation.hpp"
#include "platform/text/Uuid.hpp"
#include "platform/time/Date.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace talvane {

// The recordings of the program: the call run of every followed call (its
// history entry, its tally and, with "Record calls" on, its file), memos, the
// far-end marks of a call heard on speakers, the check takes and the takes a
// check result compares, playing and trashing history entries, and closing
// everything at termination. It lives on the main thread; every callback it
// hands out does nothing once it is gone.
class Recorder {
public:
    static constexpr std::size_t maxTakes = 3;

    // What the recorder asks of the rest of the program.
    struct Hooks {
        // Uptime in seconds.
        std::function<double()> now;
        // The settings and states the runs follow.
        std::function<bool()> callPending;
        std::function<bool()> recordCalls;
        std::function<bool()> leaveOutFarEnd;
        std::function<bool()> checkRunning;
        // A finished check's take joins the compared ones instead of replacing them.
        std::function<bool()> comparing;
        // Asks for microphone access when it was never asked for.
        std::function<void()> askAccess;
        // Runs the model's tick.
        std::function<void()> tick;
        // The shown check result follows the takes and the playback.
        std::function<void()> refreshCheckResult;
        // Writes a line of the report.
        std::function<void(const std::string& name, nlohmann::json fields)> event;
        // A call that ended with a score.
        std::function<void(const HistoryEntry&)> callEnded;
        // The analysis engine, while one listens.
        std::function<bool()> engineRunning;
        std::function<void(std::vector<std::shared_ptr<TakeWriter>>)> setWriters;
        std::function<void(std::optional<std::string> output, const std::vector<InputUser>& users,
                           std::int64_t processListChanges, std::function<void(bool tapped)> completion)>
            setFarEnd;
        std::function<void(bool)> setPaused;
    };

    // The tracked values the views read, kept by the model: the recorder reads
    // the world and writes the rest.
    struct Shown {
        const observation::Tracked<AudioWorld>& world;
        const observation::Tracked<std::vector<DeviceFacts>>& inputs;
        observation::Tracked<bool>& memoRequested;
        observation::Tracked<bool>& callRecorded;
        observation::Tracked<std::optional<Uuid>>& lastCallID;
        observation::Tracked<std::optional<HistoryEntry>>& lastCallWhole;
        observation::Tracked<std::optional<int>>& memoSeconds;
        observation::Tracked<std::optional<std::string>>& recordingNote;
        observation::Tracked<std::optional<Uuid>>& lastMemoID;
        observation::Tracked<std::map<std::string, Recording>>& micTakes;
    };

    Recorder(std::shared_ptr<Archive> archive, std::shared_ptr<DispatchQueue> main, std::shared_ptr<Clock> clock,
             Player::Outputs outputs, std::int32_t ownPID, Hooks hooks, Shown shown);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    const std::shared_ptr<Archive>& archive() const { return archive_; }
    Player& player() { return *player_; }
    const Player& player() const { return *player_; }

    // --- Call runs ---
    // Follows the monitored microphone and the call application, if any.
    void syncCallRun(const std::optional<DeviceFacts>& device, const std::optional<std::string>& app);
    // ended: the call application is gone; closeNow: the file is closed where
    // it is (left unsealed) instead of finished and sealed.
    void endCall(bool ended, bool closeNow);
    // What the panel shows as the last call.
    std::optional<HistoryEntry> lastCallEntry() const;
    // One engine result counts for the running call and memo.
    void observeRuns(const Verdict& holding, const Meters& meters, const std::set<Issue>& judged);
    void appendPoints(const TimelineColumn& column);
    // The Call score of the running call, else of the running memo; none without either.
    std::optional<CallScore> runScore() const;
    const std::optional<RecordingRun>& callRun() const { return callRun_; }
    const std::optional<RecordingRun>& memoRun() const { return memoRun_; }

    // --- Memos ---
    void toggleRecording();
    void closeLastMemo();

    // --- Playing and trashing entries ---
    // Why takes and entries cannot be played now, if they cannot.
    std::optional<std::string> playNote() const;
    void playEntry(const HistoryEntry& entry);
    void seekEntry(const HistoryEntry& entry, double position);
    void deleteEntry(const HistoryEntry& entry);
    // Stops what plays and forgets its place.
    void stopPlayback();

    // --- Check takes ---
    // The entry whose file the key names, newest first; a key that names none is a take's uid.
    std::optional<HistoryEntry> entryForKey(const std::string& key) const;
    // Plays or stops an entry or a take.
    void playTake(const std::string& key);
    void seekTake(const std::string& key, double position);
    // Stores a finished check's take: one per microphone, the newest three microphones.
    void addTake(Recording take);
    // A finished check: its take, its history entry and its file.
    void archiveCheck(const std::vector<std::int16_t>& samples, double sampleRate, const FinishedCheck& finished);
    // The uids of the kept takes, oldest first.
    const std::vector<std::string>& takeOrder() const { return takeOrder_; }
    // The takes the shown check result compares, in the order they came.
    const std::vector<Recording>& compared() const { return compared_; }
    void clearCompared() { compared_.clear(); }

    // At termination: closes the running recordings' files at once and waits
    // until the check writers and the history log have done their work.
    void shutDown();

    // Once the archive's log is loaded (call it right after Archive::load):
    // recordings an earlier run left unclosed and the history does not hold are
    // found by their marks, in the folder and those recorded into before. One
    // whose entry was kept is listed and sealed; one that never counted (a
    // call that never settled) is removed.
    void recoverFiles();

private:
    void splitCall(bool recording);
    void openWriter(RecordingRun& run);
    // The final entry of a settled run (recorded, its file finished or closed),
    // or none for a run that never settled (its file is removed).
    std::optional<HistoryEntry> finishRun(RecordingRun run, bool closeNow);
    // The record of the whole call when the run's call was split.
    std::optional<HistoryEntry> wholeEntry(const RecordingRun& run, const HistoryEntry& entry) const;
    // Brings the engine's far-end tap and the call run's speaker marks in line with the world.
    void configureFarEnd();
    void syncMemo(const std::optional<DeviceFacts>& device);
    void finishMemo(bool closeNow);
    // Updates callRecorded and hands the engine the writers of the running recordings.
    void syncWriters();
    void writerFailed(const std::shared_ptr<TakeWriter>& writer);
    // The player's change: analysis pauses while something plays.
    void playbackChanged();
    // The completion of a check take's writer: it leaves the list and its file is sealed.
    void checkWriterFinished(const std::shared_ptr<TakeWriter>& writer, const HistoryEntry& entry);
    bool isBeingWritten(const std::string& path) const;
    std::vector<InputUser> callers() const;
    void adoptLeftovers(std::vector<TakeWriter::Leftover> leftovers);
    // Whether this copy may record calls into the folder: one copy at a time
    // does, holding the folder's lock while it records a call (a copy that
    // ends lets go of it with its descriptors).
    bool takeCallLock(const std::string& folder);
    void releaseCallLock();

    std::shared_ptr<Archive> archive_;
    const std::shared_ptr<DispatchQueue> main_;
    const std::int32_t ownPID_;
    Hooks hooks_;
    Shown shown_;
    // After the hooks, so the player goes before what its changes reach.
    std::unique_ptr<Player> player_;
    std::optional<RecordingRun> callRun_;
    std::optional<RecordingRun> memoRun_;
    // Writers of check takes still being written and finished.
    std::vector<std::shared_ptr<TakeWriter>> checkWriters_;
    // Files whose writer was told to finish and has not yet said it is done.
    std::multiset<std::string> finishing_;
    std::vector<std::string> takeOrder_;
    std::vector<Recording> compared_;
    // The recordings folder this copy records calls into, locked: its descriptor, or -1.
    int callLockFd_ = -1;
    std::string callLockFolder_;
    // Callbacks handed out hold it weakly and do nothing once it is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace talvane
