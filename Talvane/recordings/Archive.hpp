#pragma once

#include "Talvane/recordings/TakeWriter.hpp"
#include "core/diagnosis/DeviceFacts.hpp"
#include "core/history/HistoryEntry.hpp"
#include "core/history/HistoryLog.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/files/LineFile.hpp"
#include "platform/text/Uuid.hpp"
#include "platform/time/Date.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace talvane {

// The program's memory of what it heard: the history entries (newest first),
// the recordings folder and the history log that keeps the entries between
// runs. Its state lives on the main thread; every file operation runs on its
// own serial queue, in the order it was asked for.
class Archive : public std::enable_shared_from_this<Archive> {
public:
    static constexpr std::string_view stillRecordingError =
        "Couldn't move it to the Trash: it is still being recorded. Try again when it has ended.";

    // Where the recordings and the log are.
    struct Places {
        std::optional<std::string> folder;
        std::optional<std::string> logPath;
        bool operator==(const Places&) const = default;
    };
    // "--recordings DIR" puts both in DIR; otherwise a report run keeps
    // neither; otherwise the chosen folder (else the default one) and the log
    // in the user's data folder.
    static Places places(const std::optional<std::string>& recordingsDirectory, bool reportRun,
                         const std::optional<std::string>& chosenFolder);
    // The user's documents folder followed by "Talvane/recordings".
    static std::string defaultFolder();
    // $XDG_DATA_HOME/Talvane/history.jsonl.
    static std::string defaultLogPath();
    // Beside the log: the folders recordings were written into, one JSON
    // string a line, so files left in an earlier folder are still ours.
    static std::string foldersLogPath(const std::string& logPath);
    // Beside the log: the log as it was before a rewrite dropped lines that
    // could not be read.
    static std::string backupPath(const std::string& logPath);
    // How long a hidden file of a sealing must have been left alone before a
    // start takes it for one a killed run left behind.
    static constexpr double leftoverSeconds = 60;
    // How long a record that found no room waits before it is tried again.
    static constexpr double retrySeconds = 5;

    // `queue` does the file work (by default a serial queue of its own),
    // `mainQueue` is where results come back (by default the main queue),
    // `sealQueue` seals recordings (by default the program's one sealing queue).
    Archive(std::optional<std::string> folder, std::optional<std::string> logPath, std::vector<HistoryEntry> entries,
            std::shared_ptr<DispatchQueue> queue = nullptr, std::shared_ptr<DispatchQueue> mainQueue = nullptr,
            std::shared_ptr<DispatchQueue> sealQueue = nullptr);
    static std::shared_ptr<Archive> make(const Places& places);

    // --- State (main thread) ---
    const std::vector<HistoryEntry>& entries() const { return entries_; }
    const std::optional<std::string>& folder() const { return folder_; }
    const std::optional<std::string>& logPath() const { return logPath_; }
    // The write-failure text shown to the user.
    const std::optional<std::string>& error() const { return error_; }
    // The text of the last failed move to the trash.
    const std::optional<std::string>& trashError() const { return trashError_; }
    // The folders recorded into before the current one (from the folders log
    // once loaded, and this run's).
    const std::set<std::string>& earlierFolders() const { return earlierFolders_; }
    // Whether the path names a file right in the recordings folder or in one
    // recorded into before: only such files are sealed, taken over or trashed,
    // whatever a log line names.
    bool holds(const std::string& path) const;
    // Entries whose file cannot be measured.
    const std::set<Uuid>& missing() const { return missing_; }
    // Total size of the entries' files.
    std::int64_t totalBytes() const { return totalBytes_; }
    bool errorClosed() const { return errorClosed_; }
    const std::shared_ptr<DispatchQueue>& queue() const { return queue_; }

    // Called on the main thread after any of the state above changed.
    std::function<void()> onChange;
    // Whether a recording is still being written (by a run or a check's
    // writer); such a file is never moved to the trash.
    std::function<bool(const std::string&)> isBeingWritten;
    // How files are trashed; the error's description on failure.
    std::function<std::optional<std::string>(const std::string&)> moveToTrash;

    // --- The history ---
    // Reads the log in the background and merges it into the entries; ".caf"
    // recordings left unsealed by the last run are sealed then.
    void load();
    // Inserts or replaces the entry (by id, newest first) and appends it to the log.
    void record(const HistoryEntry& entry);

    // --- Recording files ---
    // Where a new recording goes: a name of its own in the folder (free as
    // ".caf" and as ".m4a"), or none without a folder or when the folder
    // cannot be made (reported as a write failure).
    std::optional<std::string> fileURL(HistoryEntry::Kind kind, const std::string& micName, Date start);
    // A writer of a new recording file, or none. A writer that fails later
    // shows the write failure and then calls `onError` with itself.
    std::shared_ptr<TakeWriter> startWriter(HistoryEntry::Kind kind, const DeviceFacts& mic, Date start,
                                            std::function<void(const std::shared_ptr<TakeWriter>&)> onError);

    // --- Upkeep ---
    // Seals the entry's ".caf" into ".m4a" and records the result; an entry
    // whose ".caf" is gone takes over its ".m4a" twin when there is one.
    void seal(const HistoryEntry& entry);
    // The entry pointed at the ".m4a" twin of its ".caf", with the twin's length.
    std::optional<HistoryEntry> adoptTwin(const HistoryEntry& entry) const;
    // Moves the entry's audio to the trash (the entry stays, without a file),
    // or drops the entry when it has no audio left. A recording still being
    // written stays where it is and the trash error says why.
    void moveEntryToTrash(const HistoryEntry& entry);
    // Measures the entries' files in the background.
    void rescan();
    // Shows (unless the user closed it) and logs that recordings are not saved.
    void reportWriteFailure(const std::string& message);
    // The user closed the write-failure text: failures are only logged from now on.
    void dismissError();
    // A folder the user chose: it is used from now on and failures show again.
    void useFolder(const std::string& folder);
    // Shows the folder in the desktop's file manager; when it cannot,
    // `failed` gets the reason on the main queue.
    void openFolder(std::function<void(const std::string& reason)> failed = {});
    // Waits until every file job queued so far has run (termination).
    void drain();

private:
    void merge(std::vector<HistoryEntry> loaded, const std::set<std::string>& folders);
    void finishSeal(const std::optional<TakeWriter::Sealed>& result, const HistoryEntry& entry,
                    const std::string& cafPath);
    struct LogState;
    void logJob(std::function<std::optional<std::string>(const std::string&, LogState&)> body);
    void rewriteLog();
    void recordedInto(const std::string& folder);
    // On the archive queue, under the log's lock: the new log for the
    // entries, with a copy of the old one kept first when it had lines that
    // could not be read; none, and the reason in `failure`, when it must stay.
    static std::optional<std::string> compacted(const std::string& path, const LineFile::Read& read,
                                                const HistoryLog::Read& decoded, std::optional<std::string>& failure);
    static std::optional<std::string> flushPending(const std::string& path, LogState& state);
    static void armRetry(const std::string& path, const std::shared_ptr<LogState>& state,
                         const std::shared_ptr<DispatchQueue>& queue);
    void changed() const;
    template <typename T>
    void assign(T& field, T value);

    std::vector<HistoryEntry> entries_;
    std::optional<std::string> folder_;
    std::optional<std::string> error_;
    std::optional<std::string> trashError_;
    std::set<Uuid> missing_;
    std::int64_t totalBytes_ = 0;
    bool errorClosed_ = false;
    const std::optional<std::string> logPath_;
    const std::shared_ptr<DispatchQueue> queue_;
    const std::shared_ptr<DispatchQueue> mainQueue_;
    const std::shared_ptr<DispatchQueue> sealQueue_;
    // The log's state as the archive queue knows it; only its jobs touch it.
    const std::shared_ptr<LogState> logState_;
    std::set<std::string> earlierFolders_;

    // Until the log's entries are merged, a rewrite from memory would lose its
    // older lines: it waits for the merge, and entries dropped meanwhile stay
    // dropped when their lines are loaded.
    bool loaded_ = false;
    bool rewriteWaiting_ = false;
    std::set<Uuid> droppedBeforeLoad_;
    // Every entry dropped in this run: a rewrite never takes it back from the log.
    std::set<Uuid> dropped_;
};

} // namespace talvane
