#pragma once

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

    // `onError` runs on `mainQueue` with the error's description, once, when the
    // writer fails while its file is open.
    TakeWriter(std::unique_ptr<File> file, std::int64_t maxQueued, std::function<void(const std::string&)> onError,
               std::shared_ptr<DispatchQueue> queue, std::shared_ptr<DispatchQueue> mainQueue);
    ~TakeWriter();

    // A writer on a queue of its own ("<bundle>.writer"), reporting to the main queue.
    static std::shared_ptr<TakeWriter> make(std::unique_ptr<File> file, double sampleRate,
                                            std::function<void(const std::string&)> onError);

    const std::shared_ptr<DispatchQueue>& queue() const { return queue_; }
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

private:
    std::unique_ptr<File> file_; // writer's queue only
    const std::int64_t maxQueued_;
    std::function<void(const std::string&)> onError_;
    const std::shared_ptr<DispatchQueue> queue_;
    const std::shared_ptr<DispatchQueue> mainQueue_;
    mutable std::mutex backlogLock_;
    Backlog backlog_;
};

} // namespace talvane
