/*
 * Carries mono samples from the audio side to one recording file without making the producer wait.
 * admit counts a chunk into the backlog under a mutex and refuses it once the writer stopped or
 * the backlog would pass its cap. Admitted chunks are written by writeQueued on the writer's
 * queue, which takes them off the backlog afterwards. fail stops admission, closes the file and
 * reports the error to the main queue once.
 */
#include "Talvane/TakeWriter.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Logger.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace talvane {

TakeWriter::TakeWriter(std::unique_ptr<File> file, std::int64_t maxQueued,
                       std::function<void(const std::string&)> onError, std::shared_ptr<DispatchQueue> queue,
                       std::shared_ptr<DispatchQueue> mainQueue)
    : file_(std::move(file)),
      maxQueued_(maxQueued),
      onError_(std::move(onError)),
      queue_(std::move(queue)),
      mainQueue_(std::move(mainQueue)) {}

// A writer released without failing still closes its file.
TakeWriter::~TakeWriter() {
    if (file_) file_->close();
}

std::shared_ptr<TakeWriter> TakeWriter::make(std::unique_ptr<File> file, double sampleRate,
                                             std::function<void(const std::string&)> onError) {
    // A rate that isn't a positive finite number falls back to 48000. The cap is rate times
    // maxBacklogSeconds, bounded by the int32 maximum: 48000 Hz gives 96000 samples.
    const double rate = std::isfinite(sampleRate) && sampleRate > 0 ? sampleRate : 48000.0;
    const double limit = std::min(rate * maxBacklogSeconds, double(std::numeric_limits<std::int32_t>::max()));
    return std::make_shared<TakeWriter>(std::move(file), static_cast<std::int64_t>(limit), std::move(onError),
                                        DispatchQueue::serial(std::string(bundleIdentifier) + ".writer"),
                                        MainQueue::shared());
}

TakeWriter::Backlog TakeWriter::backlog() const {
    std::lock_guard guard(backlogLock_);
    return backlog_;
}

// A chunk that would pass the cap stops the writer and is itself refused, and later chunks come
// back dropped, so only the first refused chunk sees overflow. With cap 96000, queued 95000 and n
// 2048, the result is overflow.
TakeWriter::Admission TakeWriter::admit(std::int64_t n) {
    std::lock_guard guard(backlogLock_);
    if (backlog_.stopped) return Admission::dropped;
    if (backlog_.queued + n > maxQueued_) {
        backlog_.stopped = true;
        return Admission::overflow;
    }
    backlog_.queued += n;
    return Admission::ok;
}

// The chunk comes off the backlog whether or not the write worked, so queued keeps matching what
// still waits. After a failure file_ is null, and later chunks are only counted off.
void TakeWriter::writeQueued(const std::vector<float>& chunk) {
    if (file_) {
        if (auto error = file_->write(chunk)) {
            fail(*error);
            // A failed writer admits nothing more; what was queued is gone with the file.
        }
    }
    std::lock_guard guard(backlogLock_);
    backlog_.queued -= static_cast<std::int64_t>(chunk.size());
}

void TakeWriter::overflow() { fail(tooSlowDescription); }

// The flag is set under the lock, so admit sees it at once. The rest runs only for the first
// failure with a file open, which makes onError fire at most once; the callback is copied into the
// posted job.
void TakeWriter::fail(const std::string& description) {
    {
        std::lock_guard guard(backlogLock_);
        backlog_.stopped = true;
    }
    if (!file_) return;
    file_->close();
    file_.reset();
    if (onError_ && mainQueue_) {
        mainQueue_->async([onError = onError_, description] { onError(description); });
    }
}

} // namespace talvane
