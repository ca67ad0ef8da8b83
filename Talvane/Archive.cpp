/*
 * Keeps the list of recorded takes in memory, newest first, mirrors it to a history log of one
 * line per entry, and watches the recording files on disk. Log writes, file checks and reads run
 * in order on a serial background queue. Their results come back on the main queue, where the
 * in-memory state is changed and onChange fires. Until load has merged the log, a trash remembers
 * the dropped id and holds back the full rewrite. Takes start as .caf files opened through
 * TakeWriter; seal compresses them on another queue and swaps the entry's file for the result, or
 * trashes that result if the entry went away meanwhile.
 */
#include "Talvane/Archive.hpp"

#include "core/history/HistoryLog.hpp"
#include "platform/avfoundation/AacFile.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/files/Files.hpp"
#include "platform/files/LineFile.hpp"
#include "platform/identity/Identity.hpp"
#include "platform/log/Logger.hpp"
#include "platform/time/Calendar.hpp"

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

namespace talvane {
namespace {

// One logger tagged "recording", built on first use and shared by every call in this file.
const Logger& log() {
    static const Logger logger("recording");
    return logger;
}

std::string kindName(HistoryEntry::Kind kind) { return std::string(name(kind)); }

// Formats with printf's %f, so six digits follow the point: 48000 becomes "48000.000000".
std::string decimal(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Replaces the extension of the last path component, or appends one when it has none. "/a/b.caf"
// gives "/a/b.m4a", while "/a.d/take" gives "/a.d/take.m4a" because its only dot lies before the
// last slash.
std::string withExtension(const std::string& path, const std::string& extension) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + extension;
    return path.substr(0, dot) + extension;
}

// Anything at the path, a dangling link included, takes the name.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

// An explicit recordings directory wins and holds its own history.jsonl. Trailing slashes are
// trimmed, so "/tmp/r//" yields "/tmp/r" and "/tmp/r/history.jsonl"; the loop keeps at least one
// character. A report run without a directory gets neither place, which turns off both file and
// log work in the archive. Otherwise the chosen or default folder is used, with the log in its
// default place.
Archive::Places Archive::places(const std::optional<std::string>& recordingsDirectory, bool reportRun,
                                const std::optional<std::string>& chosenFolder) {
    if (recordingsDirectory) {
        std::string dir = *recordingsDirectory;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        return {dir, dir + "/history.jsonl"};
    }
    if (reportRun) return {std::nullopt, std::nullopt};
    return {chosenFolder ? *chosenFolder : defaultFolder(), defaultLogPath()};
}

// Built on the first call and kept for the process's lifetime, unlike defaultLogPath, which asks
// Files again on each call.
std::string Archive::defaultFolder() {
    static const std::string folder = Files::documentsFolder() + "/Talvane/recordings";
    return folder;
}

std::string Archive::defaultLogPath() { return Files::dataHome() + "/Talvane/history.jsonl"; }

// A null queue falls back to a serial queue named after the bundle for file work, to the shared
// main queue, or to TakeWriter's compression queue for sealing. moveToTrash starts as the system
// trash; it is checked for emptiness wherever it is used, so it can be replaced or cleared.
Archive::Archive(std::optional<std::string> folder, std::optional<std::string> logPath,
                 std::vector<HistoryEntry> entries, std::shared_ptr<DispatchQueue> queue,
                 std::shared_ptr<DispatchQueue> mainQueue, std::shared_ptr<DispatchQueue> sealQueue)
    : moveToTrash([](const std::string& path) { return Files::moveToTrash(path); }),
      entries_(std::move(entries)),
      folder_(std::move(folder)),
      logPath_(std::move(logPath)),
      queue_(queue ? std::move(queue) : DispatchQueue::serial(std::string(bundleIdentifier) + ".archive")),
      mainQueue_(mainQueue ? std::move(mainQueue) : MainQueue::shared()),
      sealQueue_(sealQueue ? std::move(sealQueue) : TakeWriter::compressQueue()) {}

// Starts with no entries; load fills them from the log. It must be held by a shared_ptr, because
// load, rescan, seal and startWriter take shared_from_this or weak_from_this.
std::shared_ptr<Archive> Archive::make(const Places& places) {
    return std::make_shared<Archive>(places.folder, places.logPath, std::vector<HistoryEntry>{});
}

// The single notice to observers that visible state changed; without a handler nothing happens.
void Archive::changed() const {
    if (onChange) onChange();
}

// Stores only a value that differs, so repeated equal results, such as rescan finding the same
// totals, don't fire onChange.
template <typename T>
void Archive::assign(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    changed();
}

// --- The history ---

void Archive::load() {
    // With no log there is nothing to read. The archive counts as loaded at once, so later trashes
    // don't wait for a merge that won't come.
    if (!logPath_) {
        loaded_ = true;
        return;
    }
    // Reading and decoding run on the archive's queue, and merge runs on the main queue. The
    // captured shared pointer keeps the archive alive until then.
    queue_->async([self = shared_from_this(), path = *logPath_] {
        const auto read = LineFile::read(path);
        auto decoded = HistoryLog::entries(read.data);
        if (decoded.skipped >= 1) {
            log().error("history: skipped " + std::to_string(decoded.skipped) + " unreadable line(s)");
        }
        // Counting newlines as lines, more newlines than decoded and skipped lines together means
        // some lines vanished silently. For example, 10 newlines, 8 entries and 1 skipped line
        // leave one line unaccounted for. The rewrite keeps only the decoded entries, so
        // unreadable lines go too.
        const auto newlines = static_cast<std::size_t>(std::count(read.data.begin(), read.data.end(), '\n'));
        if (decoded.entries.size() + static_cast<std::size_t>(decoded.skipped) < newlines) {
            // Duplicate ids or blank lines: the log is written again as it reads.
            if (auto data = HistoryLog::data(decoded.entries)) LineFile::replace(path, *data);
        }
        self->mainQueue_->async(
            [self, loaded = std::move(decoded.entries)]() mutable { self->merge(std::move(loaded)); });
    });
}

// Joins the log's entries with those recorded since launch. An id already in memory keeps its
// in-memory version, and an id trashed before the load finished stays out. stable_sort then orders
// everything newest first and keeps equal start times in their present order.
void Archive::merge(std::vector<HistoryEntry> loaded) {
    std::set<Uuid> inMemory;
    for (const auto& e : entries_) inMemory.insert(e.id);
    std::vector<HistoryEntry> fresh;
    for (auto& e : loaded) {
        if (!inMemory.count(e.id) && !droppedBeforeLoad_.count(e.id)) fresh.push_back(std::move(e));
    }
    const bool grew = !fresh.empty();
    entries_.insert(entries_.end(), fresh.begin(), fresh.end());
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const HistoryEntry& a, const HistoryEntry& b) { return a.start > b.start; });
    // From here on, trashes rewrite the log at once, so the set of ids dropped before the load is
    // no longer needed.
    loaded_ = true;
    droppedBeforeLoad_.clear();
    if (grew) changed();
    rescan();
    // A trash made before loading asked for a rewrite. It runs now that the full list is known, so
    // the rewrite keeps the entries that were only in the log.
    if (rewriteWaiting_) {
        rewriteWaiting_ = false;
        rewriteLog();
    }
    // A loaded entry still pointing at a .caf is sealed now: compressed if that file is there,
    // otherwise matched with an .m4a beside it.
    for (const auto& e : fresh) {
        if (e.file && endsWith(*e.file, ".caf")) seal(e);
    }
}

// Works as an upsert. Any entry with the same id is removed, then the new one goes before the
// first entry that is not newer, which keeps the list newest first and puts it ahead of equal
// start times. The log only gets an appended line, so a recorded-again id sits in the file twice
// until load's newline count rewrites it.
void Archive::record(const HistoryEntry& entry) {
    // Only a finished take is logged as an end; an entry with unfinished set to true is stored
    // without that line.
    if (!entry.unfinished.value_or(false)) {
        log().info("end kind=" + kindName(entry.kind) + " seconds=" + decimal(entry.seconds) +
                   " score=" + (entry.score ? std::to_string(entry.score->value) : std::string("-")));
    }
    std::erase_if(entries_, [&](const HistoryEntry& e) { return e.id == entry.id; });
    const auto at =
        std::find_if(entries_.begin(), entries_.end(), [&](const HistoryEntry& e) { return e.start <= entry.start; });
    entries_.insert(at, entry);
    changed();
    rescan();
    logJob([entry](const std::string& path) -> std::optional<std::string> {
        const auto line = HistoryLog::line(entry);
        if (!line) return std::string("The entry could not be encoded.");
        return LineFile::append(path, *line);
    });
}

// Runs the log jobs in order on the serial queue. A body returns an error text or nothing, and an
// error is only logged. Without a log path the body is dropped unrun.
void Archive::logJob(std::function<std::optional<std::string>(const std::string&)> body) {
    if (!logPath_) return;
    queue_->async([path = *logPath_, body = std::move(body)] {
        if (auto error = body(path)) log().error("history: " + *error);
    });
}

void Archive::rewriteLog() {
    // Copies entries_ now, so later changes on the calling thread can't race with the write on the
    // queue.
    logJob([entries = entries_](const std::string& path) -> std::optional<std::string> {
        const auto data = HistoryLog::data(entries);
        if (!data) return std::string("The history could not be encoded.");
        return LineFile::replace(path, *data);
    });
}

// --- Recording files ---

std::optional<std::string> Archive::fileURL(HistoryEntry::Kind kind, const std::string& micName, Date start) {
    if (!folder_) return std::nullopt;
    if (auto error = Files::makeFolders(*folder_)) {
        reportWriteFailure(*error);
        return std::nullopt;
    }
    const std::string folder = *folder_;
    const std::string name = HistoryEntry::fileName(kind, micName, start, TimeZone::current());
    const std::string unique = HistoryEntry::unique(name, [&](const std::string& base) {
        return exists(folder + "/" + base + ".caf") || exists(folder + "/" + base + ".m4a");
    });
    return folder + "/" + unique + ".caf";
}

// The writer's error callback holds the archive weakly. A writer that outlives the archive still
// calls onError but skips the report.
std::shared_ptr<TakeWriter> Archive::startWriter(HistoryEntry::Kind kind, const DeviceFacts& mic, Date start,
                                                 std::function<void(const std::shared_ptr<TakeWriter>&)> onError) {
    const auto path = fileURL(kind, mic.name, start);
    if (!path) return nullptr;
    std::weak_ptr<Archive> weak = weak_from_this();
    auto opened = TakeWriter::open(*path, mic.sampleRate,
                                   [weak, onError](const std::shared_ptr<TakeWriter>& writer, const std::string& why) {
                                       if (auto self = weak.lock()) self->reportWriteFailure(why);
                                       if (onError) onError(writer);
                                   });
    if (!opened.writer) {
        reportWriteFailure(opened.error);
        return nullptr;
    }
    log().info("start kind=" + kindName(kind) + " mic=" + mic.name + " rate=" + decimal(mic.sampleRate));
    // A writer that opens clears any write error still shown.
    assign(error_, std::optional<std::string>());
    return opened.writer;
}

// --- Upkeep ---

void Archive::seal(const HistoryEntry& entry) {
    // An entry without a file has nothing to compress and is only recorded.
    if (!entry.file) {
        record(entry);
        return;
    }
    const std::string path = *entry.file;
    // A regular .caf is compressed off the main queue, and finishSeal gets the outcome. The entry
    // and path are captured as they were, so finishSeal can tell whether the entry changed
    // meanwhile.
    if (Files::isRegularFile(path, {".caf"})) {
        std::weak_ptr<Archive> weak = weak_from_this();
        TakeWriter::compress(
            path,
            [weak, entry, path](const std::optional<TakeWriter::Sealed>& result) {
                if (auto self = weak.lock()) self->finishSeal(result, entry, path);
            },
            sealQueue_, mainQueue_);
        return;
    }
    // When no .caf is at the path, a readable .m4a beside it is adopted; otherwise the entry is
    // recorded unchanged.
    record(adoptTwin(entry).value_or(entry));
}

void Archive::finishSeal(const std::optional<TakeWriter::Sealed>& result, const HistoryEntry& entry,
                         const std::string& cafPath) {
    // The entry counts as kept only if its id is still listed with this same .caf path. Trashing
    // its audio clears the file, and dropping it removes the entry.
    const bool stillThere = std::any_of(entries_.begin(), entries_.end(), [&](const HistoryEntry& e) {
        return e.id == entry.id && e.file == std::optional<std::string>(cafPath);
    });
    if (!stillThere) {
        // The entry was dropped or its audio trashed while it was sealed: the
        // new file goes the same way.
        if (result && moveToTrash) moveToTrash(result->path);
        return;
    }
    HistoryEntry sealed = entry;
    // With no result the entry keeps its .caf and its old length.
    if (result) {
        sealed.file = result->path;
        sealed.seconds = result->seconds;
    }
    record(sealed);
}

// Looks for a compressed copy beside a .caf: the same name with .m4a, a regular file whose length
// AacFile can read. It returns nothing for any other path, or when the twin is absent or
// unreadable.
std::optional<HistoryEntry> Archive::adoptTwin(const HistoryEntry& entry) const {
    if (!entry.file || !endsWith(*entry.file, ".caf")) return std::nullopt;
    const std::string twin = withExtension(*entry.file, ".m4a");
    if (!Files::isRegularFile(twin, {".m4a"})) return std::nullopt;
    const auto seconds = AacFile::seconds(twin);
    if (!seconds) return std::nullopt;
    HistoryEntry adopted = entry;
    adopted.file = twin;
    adopted.seconds = *seconds;
    return adopted;
}

void Archive::moveEntryToTrash(const HistoryEntry& entry) {
    // A file still open in a writer is refused with stillRecordingError, and the list stays as it
    // is.
    if (entry.file && isBeingWritten && isBeingWritten(*entry.file)) {
        assign(trashError_, std::optional<std::string>(std::string(stillRecordingError)));
        return;
    }
    std::optional<std::string> target;
    if (entry.file && !missing_.count(entry.id)) {
        // Only a recording file of ours is trashed; a path that leads anywhere
        // else counts as missing.
        if (Files::isRegularFile(*entry.file, {".caf", ".m4a"})) {
            target = *entry.file;
        } else if (auto twin = adoptTwin(entry)) {
            target = twin->file;
        }
    }
    // With audio to trash, the entry stays in the list without its file; an entry with no audio of
    // ours is removed outright. When the trash fails, nothing changes except the shown error.
    if (target) {
        if (auto error = moveToTrash ? moveToTrash(*target) : std::optional<std::string>("No trash is available.")) {
            assign(trashError_, std::optional<std::string>("Couldn't move it to the Trash: " + *error));
            return;
        }
        HistoryEntry kept = entry;
        kept.file.reset();
        for (auto& e : entries_) {
            if (e.id == entry.id) e = kept;
        }
    } else {
        std::erase_if(entries_, [&](const HistoryEntry& e) { return e.id == entry.id; });
        // Before loading, the id is remembered so merge doesn't bring the entry back from the log.
        if (!loaded_) droppedBeforeLoad_.insert(entry.id);
    }
    changed();
    assign(trashError_, std::optional<std::string>());
    rescan();
    // The whole log is rewritten, since an append can't remove or change a line; before loading
    // the rewrite waits for merge.
    if (loaded_) {
        rewriteLog();
    } else {
        rewriteWaiting_ = true;
    }
}

// Measures the listed files on the archive's queue, then publishes on the main queue the ids
// lacking audio and the total size in bytes. The list is copied first, so the scan sees the
// entries as they were at the call. A path that is not absolute counts as missing. The weak
// capture lets a destroyed archive skip the result.
void Archive::rescan() {
    std::vector<std::pair<Uuid, std::string>> files;
    for (const auto& e : entries_) {
        if (e.file) files.emplace_back(e.id, *e.file);
    }
    std::weak_ptr<Archive> weak = weak_from_this();
    queue_->async([weak, files = std::move(files), main = mainQueue_] {
        std::set<Uuid> missing;
        std::int64_t total = 0;
        for (const auto& [id, path] : files) {
            struct stat st {};
            // Measured wherever it lies; only a regular file counts as its audio.
            if (!path.empty() && path.front() == '/' && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                total += static_cast<std::int64_t>(st.st_size);
            } else {
                missing.insert(id);
            }
        }
        main->async([weak, missing = std::move(missing), total] {
            auto self = weak.lock();
            if (!self) return;
            self->assign(self->missing_, missing);
            self->assign(self->totalBytes_, total);
        });
    });
}

// Every failure is logged, but it is only shown while not dismissed; after dismissError it stays
// hidden until useFolder. "Disk full" becomes "Couldn't save recordings to <folder>: Disk full.
// Choose another folder…".
void Archive::reportWriteFailure(const std::string& message) {
    const std::string folder = folder_ ? *folder_ : "the recordings folder";
    // The system's error texts end without a full stop; the sentence needs one.
    std::string sentence = message;
    if (sentence.empty() || (sentence.back() != '.' && sentence.back() != '!' && sentence.back() != '?')) {
        sentence += '.';
    }
    if (!errorClosed_) {
        assign(error_, std::optional<std::string>("Couldn't save recordings to " + folder + ": " + sentence +
                                                  " Choose another folder in Settings › Recordings folder…"));
    }
    log().error("write failed folder=" + folder + " error=" + message);
}

void Archive::dismissError() {
    assign(error_, std::optional<std::string>());
    assign(errorClosed_, true);
}

// A new folder resets the error state, so the next failure shows again. The same entries are
// rescanned; no file is moved.
void Archive::useFolder(const std::string& folder) {
    assign(folder_, std::optional<std::string>(folder));
    assign(error_, std::optional<std::string>());
    assign(errorClosed_, false);
    rescan();
}

// Creating and revealing the folder run on the archive's queue. Only a failure calls back, on the
// main queue, with the reason.
void Archive::openFolder(std::function<void(const std::string& reason)> failed) {
    if (!folder_) return;
    queue_->async([folder = *folder_, main = mainQueue_, failed = std::move(failed)] {
        auto error = Files::makeFolders(folder);
        if (!error) error = Files::showFolder(folder);
        if (!error) return;
        log().error("show folder failed: " + *error);
        if (failed) main->async([failed, reason = *error] { failed(reason); });
    });
}

// An empty synchronous job on the serial queue returns after every job queued before it has run.
// Main-queue follow-ups those jobs posted may still be pending.
void Archive::drain() {
    queue_->sync([] {});
}

} // namespace talvane
