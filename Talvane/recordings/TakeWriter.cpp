/*
 * Writes a recording into a CAF file beside a hidden mark file, ".name.open", which flags the
 * recording as unfinished and, once the run counts, holds its history line (keep). Chunks are
 * admitted against a backlog cap and written on the writer's own serial queue. A write failure or
 * overflow stops admission, closes the file, releases the mark and reports on the main queue;
 * finish closes in turn behind queued writes, closeNow waits for it. At a later start, leftovers
 * finds marks no writer holds, and compress encodes a closed CAF to m4a, then removes the original
 * and its mark.
 */
#include "Talvane/recordings/TakeWriter.hpp"

#include "core/history/HistoryLog.hpp"
#include "core/measurement/SampleRate.hpp"
#include "platform/audiofiles/AacFile.hpp"
#include "platform/audiofiles/AudioFileReader.hpp"
#include "platform/audiofiles/AudioFileWriter.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/files/Files.hpp"
#include "platform/identity/Identity.hpp"
#include "platform/log/Logger.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvane {
namespace {

// The recording file on disk.
class CafFile final : public TakeWriter::File {
public:
    explicit CafFile(std::unique_ptr<AudioFileWriter> writer) : writer_(std::move(writer)) {}
    std::optional<std::string> write(std::span<const float> samples) override { return writer_->write(samples); }
    // A close error is only logged; the caller learns nothing of it.
    void close() override {
        if (auto error = writer_->close()) Logger("recording").error("close failed: " + *error);
    }

private:
    std::unique_ptr<AudioFileWriter> writer_;
};

// With markPath, the mark of "dir/a.caf" is "dir/.a.caf.open".
constexpr std::string_view markSuffix = ".open";

const Logger& recordingLog() {
    static const Logger log("recording");
    return log;
}

// Device and inode both match: the descriptor and the name lead to the same file.
bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Makes the mark and locks it: its descriptor, or -1 with the reason in
// `error`. A lock the file system does not offer is gone without: the mark is
// what a later start looks for.
int makeMark(const std::string& mark, std::string& error) {
    // Up to three attempts, each opening or creating the mark, locking it, and checking that the
    // name still leads to the opened file; a mark removed in between is closed and tried again.
    for (int tries = 0; tries < 3; ++tries) {
        // O_NOFOLLOW refuses a symbolic link standing at the mark's name.
        const int fd = ::open(mark.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = std::strerror(errno);
            return -1;
        }
        // Only EWOULDBLOCK counts as held by someone else; any other flock failure falls through,
        // and the mark is used without a lock.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            error = "another copy of the program is writing this recording";
            return -1;
        }
        // A start that took the mark for a leftover may have removed it between
        // its making and its lock: then it is made again.
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::lstat(mark.c_str(), &named) == 0 && sameFile(held, named)) {
            // Cut to empty: a fresh mark says the recording has not counted yet, until keep writes
            // its line.
            if (::ftruncate(fd, 0) != 0) {
                error = std::strerror(errno);
                ::close(fd);
                return -1;
            }
            return fd;
        }
        ::close(fd);
    }
    error = "its mark could not be made";
    return -1;
}

// Whether a writer holds the mark of the recording at `path`.
bool isBeingWritten(const std::string& path) {
    const int fd = ::open(TakeWriter::markPath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // No mark, no writer.
    if (fd < 0) return false;
    // A shared non-blocking lock fails with EWOULDBLOCK only while an exclusive lock is held; one
    // taken here is dropped by the close.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// The mark's first line, up to the history's longest line.
std::string firstLine(int fd) {
    std::string data;
    char buffer[4096];
    // Reads 4096-byte blocks until a newline shows or more than maxLineBytes are gathered; EINTR
    // retries, an error or the end stops.
    while (data.size() <= HistoryLog::maxLineBytes) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
        if (data.find('\n') != std::string::npos) break;
    }
    const auto end = data.find('\n');
    // The line keeps its newline; with none found, everything read is returned, which may exceed
    // maxLineBytes by up to one block.
    return end == std::string::npos ? data : data.substr(0, end + 1);
}

} // namespace

TakeWriter::TakeWriter(std::unique_ptr<File> file, double sampleRate, std::int64_t maxQueued, ErrorHandler onError,
                       std::shared_ptr<DispatchQueue> queue, std::shared_ptr<DispatchQueue> mainQueue)
    : file_(std::move(file)),
      sampleRate_(usableSampleRate(sampleRate)),
      maxQueued_(maxQueued),
      onError_(std::move(onError)),
      queue_(std::move(queue)),
      mainQueue_(std::move(mainQueue)) {}

TakeWriter::~TakeWriter() {
    // Closing the descriptor drops the mark's lock, but the mark file stays on disk for a later
    // start to find.
    if (file_) file_->close();
    releaseMark();
}

std::shared_ptr<TakeWriter> TakeWriter::make(std::unique_ptr<File> file, double sampleRate, ErrorHandler onError) {
    const double rate = usableSampleRate(sampleRate);
    // The cap is maxBacklogSeconds of samples at the usable rate, at most INT32_MAX; were the
    // limit 10 seconds, 48000 Hz would give 480000 samples.
    const double limit = std::min(rate * maxBacklogSeconds, double(std::numeric_limits<std::int32_t>::max()));
    // Each writer gets its own serial queue; completions and errors go to the shared main queue.
    return std::make_shared<TakeWriter>(std::move(file), rate, static_cast<std::int64_t>(limit), std::move(onError),
                                        DispatchQueue::serial(std::string(bundleIdentifier) + ".writer"),
                                        MainQueue::shared());
}

TakeWriter::Opened TakeWriter::open(const std::string& path, double sampleRate, ErrorHandler onError) {
    // The mark comes first: a recording on disk is never without one. An
    // existing file is never replaced, nor the mark it may have.
    struct stat existing {};
    // lstat, so even a dangling link at the path counts as existing and is not replaced.
    if (::lstat(path.c_str(), &existing) == 0) return {nullptr, std::strerror(EEXIST)};
    std::string error;
    const std::string mark = markPath(path);
    const int markFd = makeMark(mark, error);
    if (markFd < 0) return {nullptr, error};
    // When the audio file cannot be made, the new mark is unlinked while still locked and then
    // closed, so it leaves no leftover.
    auto created = AudioFileWriter::create(path, AudioFileWriter::Container::caf, sampleRate);
    if (!created.writer) {
        ::unlink(mark.c_str());
        ::close(markFd);
        return {nullptr, created.error};
    }
    auto writer = make(std::make_unique<CafFile>(std::move(created.writer)), sampleRate, std::move(onError));
    // Only writers from open have a path and a mark; for one from make alone, keep and releaseMark
    // do nothing.
    writer->path_ = path;
    writer->markFd_ = markFd;
    return {writer, {}};
}

std::string TakeWriter::markPath(const std::string& path) {
    // "/r/a.caf" gives "/r/.a.caf.open"; "a.caf", with no slash, gives ".a.caf.open".
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + name + std::string(markSuffix);
}

void TakeWriter::keep(const HistoryEntry& entry) {
    // markLock_ keeps keep and releaseMark from racing on markFd_ between the main thread and the
    // writer queue.
    std::lock_guard guard(markLock_);
    if (markFd_ < 0) return;
    // An empty mark says the recording never counted, and a start removes it:
    // a mark that cannot take the line must still not read as empty.
    const auto notEmpty = [&](const std::string& why) {
        recordingLog().error("mark of " + path_ + " not written: " + why);
        struct stat st {};
        // A mark that already has content is left as it is; an empty one is grown to one zero
        // byte.
        if (::fstat(markFd_, &st) == 0 && st.st_size > 0) return;
        if (::ftruncate(markFd_, 1) != 0) recordingLog().error("mark of " + path_ + " left empty");
    };
    const auto line = HistoryLog::line(entry);
    if (!line) {
        notEmpty("the entry has no line form");
        return;
    }
    // The line first, then the length: a run stopped between the two leaves a
    // complete first line, which is all a start reads.
    std::size_t done = 0;
    while (done < line->size()) {
        // pwrite at explicit offsets from zero overwrites from the start, whatever the
        // descriptor's position.
        const ssize_t n = ::pwrite(markFd_, line->data() + done, line->size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            notEmpty(std::strerror(errno));
            return;
        }
        done += static_cast<std::size_t>(n);
    }
    // Cutting to the line's length drops the tail of any longer earlier line; a failed cut is only
    // logged.
    if (::ftruncate(markFd_, static_cast<off_t>(line->size())) != 0)
        recordingLog().error("mark of " + path_ + " not cut: " + std::strerror(errno));
}

void TakeWriter::releaseMark() {
    std::lock_guard guard(markLock_);
    if (markFd_ < 0) return;
    ::close(markFd_);
    markFd_ = -1;
}

std::vector<TakeWriter::Leftover> TakeWriter::leftovers(const std::string& folder) {
    std::vector<Leftover> found;
    // Only names of the form ".X.caf.open" with a non-empty X qualify; the size check needs more
    // than the dot and the tail.
    const std::string tail = ".caf" + std::string(markSuffix);
    std::error_code ec;
    for (const auto& item : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = item.path().filename().string();
        if (name.size() <= 1 + tail.size() || name.front() != '.' ||
            name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        const std::string mark = item.path().string();
        // Drops the leading dot and ".open": ".a.caf.open" names "a.caf" in the same folder.
        const std::string path =
            (item.path().parent_path() / name.substr(1, name.size() - 1 - markSuffix.size())).string();
        struct stat st {};
        // Anything not a regular file owned by the current user is skipped.
        if (::lstat(mark.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) continue;
        const int fd = ::open(mark.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // Held: its recording is being written right now. Shared, so a sealing
        // that looks at the same time does not take it for a live writer.
        if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        struct stat audio {};
        if (::lstat(path.c_str(), &audio) != 0) {
            // Sealed or removed before its mark went.
            if (errno == ENOENT) ::unlink(mark.c_str());
        } else if (Files::isRegularFile(path, {".caf"})) {
            Leftover leftover{path, std::nullopt, false};
            const std::string line = firstLine(fd);
            if (!line.empty()) {
                auto read = HistoryLog::entries(line);
                if (read.entries.size() == 1)
                    leftover.record = std::move(read.entries.front());
                else
                    leftover.unreadable = true;
            }
            found.push_back(std::move(leftover));
        }
        ::close(fd);
    }
    return found;
}

void TakeWriter::discard(const std::string& path) {
    // A recording already gone still loses its mark; any other unlink failure keeps the mark, so
    // the file is found again.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        recordingLog().error("not removed: " + path + ": " + std::strerror(errno));
        return;
    }
    unmark(path);
}

void TakeWriter::unmark(const std::string& path) {
    const std::string mark = markPath(path);
    if (::unlink(mark.c_str()) != 0 && errno != ENOENT)
        recordingLog().error("mark not removed: " + mark + ": " + std::strerror(errno));
}

TakeWriter::Backlog TakeWriter::backlog() const {
    std::lock_guard guard(backlogLock_);
    return backlog_;
}

TakeWriter::Admission TakeWriter::admit(std::int64_t n) {
    std::lock_guard guard(backlogLock_);
    // Once stopped, every admission is dropped; the first one over the cap stops the writer and is
    // not counted. With 470000 queued, a cap of 480000 and 20000 more, it is an overflow.
    if (backlog_.stopped) return Admission::dropped;
    if (backlog_.queued + n > maxQueued_) {
        backlog_.stopped = true;
        return Admission::overflow;
    }
    backlog_.queued += n;
    return Admission::ok;
}

void TakeWriter::write(std::span<const float> chunk) {
    // After a failure or a close, file_ is null and writes do nothing.
    if (!file_) return;
    if (auto error = file_->write(chunk)) fail(*error);
}

void TakeWriter::writeQueued(const std::vector<float>& chunk) {
    // A failed writer admits nothing more; what was queued is gone with the file.
    write(chunk);
    std::lock_guard guard(backlogLock_);
    // The count drops even when the write was skipped, so the backlog drains back to zero.
    backlog_.queued -= static_cast<std::int64_t>(chunk.size());
}

void TakeWriter::overflow() { fail(tooSlowDescription); }

void TakeWriter::fail(const std::string& description) {
    {
        std::lock_guard guard(backlogLock_);
        backlog_.stopped = true;
    }
    // A second failure only marks the writer stopped; the file is closed and the handler called
    // only once.
    if (!file_) return;
    file_->close();
    file_.reset();
    releaseMark();
    if (onError_ && mainQueue_) {
        mainQueue_->async(
            [onError = onError_, self = weak_from_this().lock(), description] { onError(self, description); });
    }
}

void TakeWriter::writeAll(std::vector<std::int16_t> samples) {
    queue_->async([self = shared_from_this(), samples = std::move(samples)] {
        // One-second chunks: the rate floored, at most 1e9, at least 1. At 44100 Hz, 100000
        // samples go as 44100, 44100 and 11800, stopping early once the file is gone. These writes
        // bypass admit and the backlog.
        const std::size_t size = static_cast<std::size_t>(std::max(1.0, std::floor(std::min(self->sampleRate_, 1e9))));
        std::vector<float> chunk;
        for (std::size_t start = 0; start < samples.size() && self->file_; start += size) {
            const std::size_t end = std::min(samples.size(), start + size);
            chunk.resize(end - start);
            // Dividing by 32767 maps -32768 slightly below -1.
            for (std::size_t i = start; i < end; ++i) chunk[i - start] = static_cast<float>(samples[i]) / 32767.0f;
            self->write(chunk);
        }
    });
}

void TakeWriter::finish(std::function<void(bool)> completion) {
    queue_->async([self = shared_from_this(), completion = std::move(completion)] {
        // Queued behind earlier writes on the serial queue, so they all land before the close;
        // false means the writer had already failed or closed.
        const bool hadFile = self->file_ != nullptr;
        if (self->file_) {
            self->file_->close();
            self->file_.reset();
        }
        self->releaseMark();
        {
            std::lock_guard guard(self->backlogLock_);
            self->backlog_.stopped = true;
        }
        if (completion && self->mainQueue_) self->mainQueue_->async([completion, hadFile] { completion(hadFile); });
    });
}

void TakeWriter::closeNow() {
    // Waits behind queued writes; unlike finish, it neither marks the writer stopped nor reports.
    queue_->sync([this] {
        if (file_) {
            file_->close();
            file_.reset();
        }
        releaseMark();
    });
}

std::shared_ptr<DispatchQueue> TakeWriter::compressQueue() {
    // One serial queue shared by every seal, so encodings run one at a time.
    static const std::shared_ptr<DispatchQueue> queue =
        DispatchQueue::serial(std::string(bundleIdentifier) + ".compress");
    return queue;
}

void TakeWriter::compress(const std::string& path, std::function<void(std::optional<Sealed>)> completion,
                          std::shared_ptr<DispatchQueue> queue, std::shared_ptr<DispatchQueue> mainQueue) {
    if (!queue) queue = compressQueue();
    if (!mainQueue) mainQueue = MainQueue::shared();
    queue->async([path, completion = std::move(completion), mainQueue] {
        const Logger log("recording");
        std::optional<Sealed> result;
        if (isBeingWritten(path)) {
            // Another running copy of the program still records into it.
            log.info("compress: " + path + " is still being recorded.");
        } else if (!Files::isRegularFile(path, {".caf"})) {
            // Only a recording of ours is ever sealed and removed: a stored path
            // that leads to a link, a FIFO or anything else is left alone.
            log.error("compress: " + path + " is not a recording file.");
        } else {
            // The path was checked to be a regular .caf, so its last four characters are the
            // extension.
            const std::string destination = path.substr(0, path.size() - 4) + ".m4a";
            const auto encoded = AacFile::encode(path, destination);
            if (!encoded.seconds) {
                log.error("compress: " + encoded.error);
            } else {
                result = Sealed{destination, *encoded.seconds};
                const auto header = AudioFileReader::open(path);
                const auto held = AudioFileReader::cafDataFrames(path);
                // More frames in the data than the header counts: the encoding may lack the tail,
                // so the CAF and its mark stay, though the m4a is still reported.
                if (header.reader && held && *held > header.reader->frames()) {
                    // A writer stopped between a write and its header update: the
                    // tail beyond the header was not sealed, so the original stays.
                    log.error("compress: " + path + " holds more audio than its header says; it is kept.");
                } else if (::unlink(path.c_str()) != 0) {
                    log.error(std::string("compress: ") + std::strerror(errno));
                } else {
                    // The mark goes only after the original is removed, so a kept original is
                    // found again at a later start.
                    unmark(path);
                }
            }
        }
        // The completion runs on the main queue, with none when the file was still being written,
        // was not a recording, or failed to encode.
        mainQueue->async([completion, result] {
            if (completion) completion(result);
        });
    });
}

} // namespace talvane
