#pragma once

#include "core/history/HistoryEntry.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace talvane {

// The writer of one recording file. A call or memo run, or a check, owns it;
// the analysis engine only holds the list it is given and hands every tick's
// mono chunk over without ever waiting: admission is a few instructions under
// the backlog lock, and the file is written on the writer's own queue.
class TakeWriter : public std::enable_shared_from_this<TakeWriter> {
public:
    // Where the samples go: the open recording file.
    class File {
    public:
        virtual ~File() = default;
        // Writes floats from -1 to 1 as one buffer; an error's description on failure.
        virtual std::optional<std::string> write(std::span<const float> samples) = 0;
        virtual void close() = 0;
    };

    enum class Admission { dropped, ok, overflow };

    // Admitted samples not yet written, and whether the writer takes no more.
    struct Backlog {
        std::int64_t queued = 0;
        bool stopped = false;
        bool operator==(const Backlog&) const = default;
    };

    // The largest backlog admitted, in seconds of audio.
    static constexpr double maxBacklogSeconds = 2.0;
    static constexpr const char* tooSlowDescription = "the folder is too slow to keep up.";

    // Told which writer failed and why.
    using ErrorHandler = std::function<void(const std::shared_ptr<TakeWriter>&, const std::string&)>;

    // `onError` runs on `mainQueue` with the error's description, once, when the
    // writer fails while its file is open. `sampleRate` sets the size of the
    // buffers a whole take is written in.
    TakeWriter(std::unique_ptr<File> file, double sampleRate, std::int64_t maxQueued, ErrorHandler onError,
               std::shared_ptr<DispatchQueue> queue, std::shared_ptr<DispatchQueue> mainQueue);
    ~TakeWriter();

    // A writer on a queue of its own ("<bundle>.writer"), reporting to the main queue.
    static std::shared_ptr<TakeWriter> make(std::unique_ptr<File> file, double sampleRate, ErrorHandler onError);

    struct Opened {
        std::shared_ptr<TakeWriter> writer; // absent when the file could not be created
        std::string error;
    };
    // A writer of a new 16-bit mono ".caf" file at `path` (never an existing
    // file). Its header follows every write, so a crash loses at most the
    // audio still queued. Before the file exists its mark is made beside it
    // (see markPath) and held locked while the file is open, so a start after
    // a crash finds every recording this program left.
    static Opened open(const std::string& path, double sampleRate, ErrorHandler onError);

    // The mark of the recording at `path`: a hidden file beside it, "." + the
    // recording's name + ".open". It is empty while the recording belongs to
    // nothing the history knows; once kept (see keep) it holds the entry's
    // history line. It goes when the recording is sealed or removed.
    static std::string markPath(const std::string& path);
    // A recording a run that ended without closing it left behind: its mark is
    // not held by any running writer.
    struct Leftover {
        std::string path;                   // the ".caf"
        std::optional<HistoryEntry> record; // the entry kept in its mark, none when the mark is empty
        bool unreadable = false;            // the mark holds something that is not an entry
    };
    // The leftovers in `folder`, found by their marks. A mark whose recording
    // is gone is removed; a mark a writer still holds (in this or another
    // running copy of the program) is passed over.
    static std::vector<Leftover> leftovers(const std::string& folder);
    // Removes the recording at `path` and then its mark; errors are logged.
    static void discard(const std::string& path);
    // Removes the mark of the recording at `path`, if any.
    static void unmark(const std::string& path);

    // A sealed recording: the ".m4a" and the recording's length.
    struct Sealed {
        std::string path;
        double seconds = 0;
        bool operator==(const Sealed&) const = default;
    };
    // Seals the ".caf" at `path` into an ".m4a" beside it on `queue` (by
    // default the one sealing queue of the program, so recordings are sealed
    // one at a time) and calls `completion` on `mainQueue` with the result,
    // absent when no ".m4a" was made. The ".caf" is removed only after the
    // ".m4a" is complete on disk, and kept when it holds more audio than was
    // sealed.
    static void compress(const std::string& path, std::function<void(std::optional<Sealed>)> completion,
                         std::shared_ptr<DispatchQueue> queue = nullptr,
                         std::shared_ptr<DispatchQueue> mainQueue = nullptr);
    static std::shared_ptr<DispatchQueue> compressQueue();

    const std::shared_ptr<DispatchQueue>& queue() const { return queue_; }
    // Writes the entry's history line into the file's mark, so a crash before
    // the history has it does not lose the recording. Does nothing once the
    // file is closed or for a file handed in.
    void keep(const HistoryEntry& entry);

    // The file's path when open() made it; empty for a file handed in.
    const std::string& path() const { return path_; }
    std::int64_t maxQueued() const { return maxQueued_; }
    Backlog backlog() const;

    // Admission of a chunk of n samples; takes the backlog lock itself and never blocks.
    Admission admit(std::int64_t n);
    // Writer's queue: writes an admitted chunk, then takes it off the backlog.
    void writeQueued(const std::vector<float>& chunk);
    // Writer's queue: the backlog would have outgrown its limit.
    void overflow();
    // Stops the writer for good, closes and drops the file and reports the
    // error when a file was open.
    void fail(const std::string& description);

    // Writes a whole take on the writer's queue, in one-second buffers; the
    // backlog is not involved.
    void writeAll(std::vector<std::int16_t> samples);
    // Closes the file on the writer's queue, behind every chunk queued before,
    // then calls `completion` on the main queue with whether a file was still
    // open (false after a failure).
    void finish(std::function<void(bool)> completion);
    // Closes the file now, waiting for the writer's queue; chunks still queued
    // find no file and nothing is reported.
    void closeNow();

private:
    void write(std::span<const float> chunk);
    // Lets go of the mark (it stays on disk); any thread.
    void releaseMark();

    std::unique_ptr<File> file_; // writer's queue only
    std::string path_;
    const double sampleRate_;
    const std::int64_t maxQueued_;
    ErrorHandler onError_;
    const std::shared_ptr<DispatchQueue> queue_;
    const std::shared_ptr<DispatchQueue> mainQueue_;
    mutable std::mutex backlogLock_;
    Backlog backlog_;
    std::mutex markLock_;
    int markFd_ = -1; // held locked while the file is open; under markLock_
};

} // namespace talvane
