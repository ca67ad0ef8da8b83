#include "Talvane/recordings/Archive.hpp"

#include "platform/audiofiles/AacFile.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/files/Files.hpp"
#include "platform/identity/Identity.hpp"
#include "platform/json/JsonWriter.hpp"
#include "platform/log/Logger.hpp"
#include "platform/text/Text.hpp"
#include "platform/time/Calendar.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace talvane {
namespace {

const Logger& log() {
    static const Logger logger("recording");
    return logger;
}

std::string kindName(HistoryEntry::Kind kind) { return std::string(name(kind)); }

std::string decimal(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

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

// A folder as the archive compares folders: without "." or ".." parts,
// doubled or trailing slashes; none for a relative one.
std::optional<std::string> normalFolder(const std::string& folder) {
    if (folder.empty() || folder.front() != '/') return std::nullopt;
    std::string normal = std::filesystem::path(folder).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

// The folders named in the folders log's content; lines that are not a folder
// are passed over.
std::set<std::string> foldersIn(const std::string& data) {
    std::set<std::string> folders;
    std::istringstream lines(data);
    for (std::string line; std::getline(lines, line);) {
        const auto json = JsonWriter::parse(line);
        const auto named = json ? HistoryEntry::pathFromJSON(*json) : std::nullopt;
        if (!named) continue;
        if (auto folder = normalFolder(*named)) folders.insert(*folder);
    }
    return folders;
}

std::set<std::string> readFolders(const std::string& path) { return foldersIn(LineFile::read(path).data); }

bool isAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the text ends in "." and the six letters or digits that mkstemp puts
// in a name of its own; the rest before them is given back.
std::optional<std::string_view> withoutTemporarySuffix(std::string_view name) {
    constexpr std::size_t suffix = 6;
    if (name.size() < suffix + 1 || name[name.size() - suffix - 1] != '.') return std::nullopt;
    if (!std::all_of(name.end() - suffix, name.end(), isAlnum)) return std::nullopt;
    return name.substr(0, name.size() - suffix - 1);
}

// Whether the text is a name our recordings get (without the extension):
// "2025-03-01 09-05-07 Call - USB Mic", perhaps followed by " 2" and so on.
bool isRecordingName(std::string_view name) {
    constexpr std::string_view stamp = "0000-00-00 00-00-00 ";
    if (name.size() <= stamp.size()) return false;
    for (std::size_t i = 0; i < stamp.size(); ++i) {
        if (stamp[i] == '0' ? !isDigit(name[i]) : name[i] != stamp[i]) return false;
    }
    name.remove_prefix(stamp.size());
    return std::any_of(HistoryEntry::allKinds.begin(), HistoryEntry::allKinds.end(), [&](HistoryEntry::Kind kind) {
        const std::string head = capitalizedFirst(talvane::name(kind)) + " - ";
        return name.size() > head.size() && name.starts_with(head);
    });
}

// Whether the name is one a sealing gives its file while it writes it: "." +
// the recording's name + ".m4a." + six letters or digits.
bool isSealingLeftover(const std::string& name) {
    if (!name.starts_with('.')) return false;
    const auto rest = withoutTemporarySuffix(std::string_view(name).substr(1));
    return rest && rest->ends_with(".m4a") && isRecordingName(rest->substr(0, rest->size() - 4));
}

// Whether the name is one a rewrite of the log (or of its copy) gives the new
// file while it writes it: "." + the file's name + "." + six letters or digits.
bool isRewriteLeftover(const std::string& name, const std::string& logName) {
    if (!name.starts_with('.')) return false;
    const auto rest = withoutTemporarySuffix(std::string_view(name).substr(1));
    return rest && (*rest == logName || *rest == logName + ".bak");
}

// Removes the hidden files that a killed run left in the folder, as `isOurs`
// picks them by name: regular, ours and untouched for a while (a copy that
// writes one now keeps it fresh until it is renamed).
void sweepLeftovers(const std::string& folder, const std::function<bool(const std::string&)>& isOurs) {
    std::error_code ec;
    const auto now = std::chrono::system_clock::now();
    for (const auto& item : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = item.path().filename().string();
        if (!isOurs(name)) continue;
        struct stat st {};
        const std::string path = item.path().string();
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) continue;
        const auto modified = std::chrono::system_clock::from_time_t(st.st_mtime);
        if (std::chrono::duration<double>(now - modified).count() < Archive::leftoverSeconds) continue;
        if (::unlink(path.c_str()) == 0) log().info("removed leftover " + path);
    }
}

} // namespace

// The log as the archive queue knows it.
struct Archive::LogState {
    // Records that found no room, oldest first, written before any later one.
    std::vector<std::string> pending;
    bool retryArmed = false;
};

Archive::Places Archive::places(const std::optional<std::string>& recordingsDirectory, bool reportRun,
                                const std::optional<std::string>& chosenFolder) {
    // An empty folder is none given: never the file system's root.
    if (recordingsDirectory && !recordingsDirectory->empty()) {
        std::string dir = *recordingsDirectory;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        return {dir, dir + "/history.jsonl"};
    }
    if (reportRun) return {std::nullopt, std::nullopt};
    return {chosenFolder ? *chosenFolder : defaultFolder(), defaultLogPath()};
}

std::string Archive::defaultFolder() {
    static const std::string folder = Files::documentsFolder() + "/Talvane/recordings";
    return folder;
}

std::string Archive::defaultLogPath() { return Files::dataHome() + "/Talvane/history.jsonl"; }

std::string Archive::foldersLogPath(const std::string& logPath) {
    const auto slash = logPath.find_last_of('/');
    return (slash == std::string::npos ? std::string(".") : logPath.substr(0, slash)) + "/recording-folders.jsonl";
}

std::string Archive::backupPath(const std::string& logPath) { return logPath + ".bak"; }

bool Archive::holds(const std::string& path) const {
    if (path.empty() || path.front() != '/' || endsWith(path, "/")) return false;
    const std::filesystem::path file(path);
    // "..", "." or doubled slashes could lead anywhere from a folder of ours.
    if (file.lexically_normal() != file) return false;
    const std::string parent = file.parent_path().string();
    if (folder_ && normalFolder(*folder_) == parent) return true;
    return earlierFolders_.count(parent) > 0;
}

Archive::Archive(std::optional<std::string> folder, std::optional<std::string> logPath,
                 std::vector<HistoryEntry> entries, std::shared_ptr<DispatchQueue> queue,
                 std::shared_ptr<DispatchQueue> mainQueue, std::shared_ptr<DispatchQueue> sealQueue)
    : moveToTrash([](const std::string& path) { return Files::moveToTrash(path); }),
      entries_(std::move(entries)),
      folder_(std::move(folder)),
      logPath_(std::move(logPath)),
      queue_(queue ? std::move(queue) : DispatchQueue::serial(std::string(bundleIdentifier) + ".archive")),
      mainQueue_(mainQueue ? std::move(mainQueue) : MainQueue::shared()),
      sealQueue_(sealQueue ? std::move(sealQueue) : TakeWriter::compressQueue()),
      logState_(std::make_shared<LogState>()) {}

std::shared_ptr<Archive> Archive::make(const Places& places) {
    return std::make_shared<Archive>(places.folder, places.logPath, std::vector<HistoryEntry>{});
}

void Archive::changed() const {
    if (onChange) onChange();
}

template <typename T>
void Archive::assign(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    changed();
}

// --- The history ---

void Archive::load() {
    if (!logPath_) {
        loaded_ = true;
        return;
    }
    queue_->async([self = shared_from_this(), path = *logPath_, folder = folder_] {
        auto folders = readFolders(foldersLogPath(path));
        auto swept = folders;
        if (folder) {
            if (auto current = normalFolder(*folder)) swept.insert(*current);
        }
        for (const auto& f : swept) sweepLeftovers(f, isSealingLeftover);
        const std::filesystem::path logFile(path);
        sweepLeftovers(logFile.has_parent_path() ? logFile.parent_path().string() : std::string("."),
                       [logName = logFile.filename().string()](const std::string& name) {
                           return isRewriteLeftover(name, logName);
                       });

        // The log is read, and compacted when it must be, under its lock: a
        // line another copy appends meanwhile waits and lands in the new file.
        HistoryLog::Read decoded;
        std::optional<std::string> failure;
        const auto error = LineFile::update(path, [&](const LineFile::Read& read) -> std::optional<std::string> {
            decoded = HistoryLog::entries(read.data);
            const auto newlines = static_cast<std::size_t>(std::count(read.data.begin(), read.data.end(), '\n'));
            if (decoded.entries.size() + decoded.skipped >= newlines) return std::nullopt;
            // Duplicate ids or blank lines: the log is written again as it reads.
            return compacted(path, read, decoded, failure);
        });
        if (decoded.skipped >= 1) {
            log().error("history: skipped " + std::to_string(decoded.skipped) + " unreadable line(s)");
        }
        if (failure) log().error("history: " + *failure);
        if (error) log().error("history: " + *error);
        self->mainQueue_->async([self, loaded = std::move(decoded.entries), folders = std::move(folders)]() mutable {
            self->merge(std::move(loaded), folders);
        });
    });
}

std::optional<std::string> Archive::compacted(const std::string& path, const LineFile::Read& read,
                                              const HistoryLog::Read& decoded, std::optional<std::string>& failure) {
    if (!read.readable) {
        failure = "the log was not rewritten: it could not be read";
        return std::nullopt;
    }
    auto data = HistoryLog::data(decoded.entries);
    if (!data) {
        failure = "The history could not be encoded.";
        return std::nullopt;
    }
    if (decoded.skipped > 0) {
        // What the rewrite drops stays in a copy beside the log, the latest only.
        if (auto error = LineFile::replace(backupPath(path), read.data)) {
            failure = "the log was not rewritten: its copy could not be kept: " + *error;
            return std::nullopt;
        }
    }
    return data;
}

void Archive::merge(std::vector<HistoryEntry> loaded, const std::set<std::string>& folders) {
    earlierFolders_.insert(folders.begin(), folders.end());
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
    loaded_ = true;
    droppedBeforeLoad_.clear();
    if (grew) changed();
    rescan();
    if (rewriteWaiting_) {
        rewriteWaiting_ = false;
        rewriteLog();
    }
    for (const auto& e : fresh) {
        if (e.file && endsWith(*e.file, ".caf") && holds(*e.file)) seal(e);
    }
}

void Archive::record(const HistoryEntry& entry) {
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
    logJob([entry](const std::string& path, LogState& state) -> std::optional<std::string> {
        const auto line = HistoryLog::line(entry);
        if (!line) return std::string("The entry could not be encoded.");
        // Later records wait behind earlier ones: the last line of an id wins.
        state.pending.push_back(*line);
        return flushPending(path, state);
    });
}

std::optional<std::string> Archive::flushPending(const std::string& path, LogState& state) {
    std::size_t written = 0;
    std::optional<std::string> error;
    for (const auto& line : state.pending) {
        if ((error = LineFile::append(path, line))) break;
        ++written;
    }
    state.pending.erase(state.pending.begin(), state.pending.begin() + static_cast<std::ptrdiff_t>(written));
    // A log the user made read-only stays as it is: nothing waits for it.
    if (error && !LineFile::writable(path)) state.pending.clear();
    return error;
}

void Archive::logJob(std::function<std::optional<std::string>(const std::string&, LogState&)> body) {
    if (!logPath_) return;
    queue_->async([path = *logPath_, body = std::move(body), state = logState_, queue = queue_] {
        if (auto error = body(path, *state)) log().error("history: " + *error);
        armRetry(path, state, queue);
    });
}

void Archive::armRetry(const std::string& path, const std::shared_ptr<LogState>& state,
                       const std::shared_ptr<DispatchQueue>& queue) {
    // Records that found no room are kept and tried again until there is room;
    // the retry holds neither the state nor the queue once the archive is gone.
    if (state->pending.empty() || state->retryArmed) return;
    state->retryArmed = true;
    queue->after(retrySeconds,
                 [path, weak = std::weak_ptr<LogState>(state), weakQueue = std::weak_ptr<DispatchQueue>(queue)] {
                     const auto state = weak.lock();
                     const auto queue = weakQueue.lock();
                     if (!state || !queue) return;
                     state->retryArmed = false;
                     if (!flushPending(path, *state))
                         log().info("history: the records that waited for room are written");
                     armRetry(path, state, queue);
                 });
}

void Archive::rewriteLog() {
    logJob([entries = entries_, dropped = dropped_](const std::string& path,
                                                    LogState& state) -> std::optional<std::string> {
        std::optional<std::string> failure;
        auto error = LineFile::update(path, [&](const LineFile::Read& read) -> std::optional<std::string> {
            // Read again under the lock: what another copy appended since this
            // one loaded stays, unless this one dropped it.
            auto decoded = HistoryLog::entries(read.data);
            std::set<Uuid> known;
            for (const auto& e : entries) known.insert(e.id);
            std::vector<HistoryEntry> kept = entries;
            for (auto& e : decoded.entries) {
                if (!known.count(e.id) && !dropped.count(e.id)) kept.push_back(std::move(e));
            }
            decoded.entries = std::move(kept);
            return compacted(path, read, decoded, failure);
        });
        if (failure) return failure;
        if (error) return error;
        // The rewrite holds every record in memory, the unwritten ones too.
        state.pending.clear();
        return std::nullopt;
    });
}

void Archive::recordedInto(const std::string& folder) {
    const auto normal = normalFolder(folder);
    if (!normal || earlierFolders_.count(*normal)) return;
    earlierFolders_.insert(*normal);
    if (!logPath_) return;
    const auto line = JsonWriter::write(HistoryEntry::pathToJSON(*normal));
    if (!line) return;
    // Listed once: another copy, or an earlier run whose list is not loaded
    // yet, may have listed it already.
    queue_->async([path = foldersLogPath(*logPath_), line = *line + "\n", folder = *normal] {
        const auto listed = [&folder](const std::string& current) { return foldersIn(current).count(folder) > 0; };
        if (auto error = LineFile::append(path, line, listed)) log().error("recording folders: " + *error);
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
    if (folder_) recordedInto(*folder_);
    assign(error_, std::optional<std::string>());
    return opened.writer;
}

// --- Upkeep ---

void Archive::seal(const HistoryEntry& entry) {
    if (!entry.file) {
        record(entry);
        return;
    }
    const std::string path = *entry.file;
    // A file outside the folders recorded into is never sealed (sealing
    // removes the original), whatever a log line names.
    if (!holds(path)) {
        record(entry);
        return;
    }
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
    record(adoptTwin(entry).value_or(entry));
}

void Archive::finishSeal(const std::optional<TakeWriter::Sealed>& result, const HistoryEntry& entry,
                         const std::string& cafPath) {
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
    if (result) {
        sealed.file = result->path;
        sealed.seconds = result->seconds;
    }
    record(sealed);
}

std::optional<HistoryEntry> Archive::adoptTwin(const HistoryEntry& entry) const {
    if (!entry.file || !endsWith(*entry.file, ".caf") || !holds(*entry.file)) return std::nullopt;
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
    if (entry.file && isBeingWritten && isBeingWritten(*entry.file)) {
        assign(trashError_, std::optional<std::string>(std::string(stillRecordingError)));
        return;
    }
    std::optional<std::string> target;
    if (entry.file && !missing_.count(entry.id)) {
        // Only a recording file of ours is trashed; a path that leads anywhere
        // else (a link, a file outside the folders recorded into) counts as missing.
        if (Files::isRegularFile(*entry.file, {".caf", ".m4a"}) && holds(*entry.file)) {
            target = *entry.file;
        } else if (auto twin = adoptTwin(entry)) {
            target = twin->file;
        }
    }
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
        if (!loaded_) droppedBeforeLoad_.insert(entry.id);
        dropped_.insert(entry.id);
    }
    changed();
    assign(trashError_, std::optional<std::string>());
    rescan();
    if (loaded_) {
        rewriteLog();
    } else {
        rewriteWaiting_ = true;
    }
}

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

void Archive::useFolder(const std::string& folder) {
    assign(folder_, std::optional<std::string>(folder));
    assign(error_, std::optional<std::string>());
    assign(errorClosed_, false);
    rescan();
}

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

void Archive::drain() {
    if (logPath_) {
        // The last chance for records still waiting for room.
        queue_->sync([path = *logPath_, state = logState_] {
            if (auto error = flushPending(path, *state))
                log().error("history: " + std::to_string(state->pending.size()) + " record(s) not written: " + *error);
        });
    }
    queue_->sync([] {});
}

} // namespace talvane
