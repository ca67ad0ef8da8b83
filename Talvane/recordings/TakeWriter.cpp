#include "Talvane/recordings/TakeWriter.hpp"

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
#include <limits>
#include <unistd.h>

namespace talvane {
namespace {

// The recording file on disk.
class CafFile final : public TakeWriter::File {
public:
    explicit CafFile(std::unique_ptr<AudioFileWriter> writer) : writer_(std::move(writer)) {}
    std::optional<std::string> write(std::span<const float> samples) override { return writer_->write(samples); }
    void close() override {
        if (auto error = writer_->close()) Logger("recording").error("close failed: " + *error);
    }

private:
    std::unique_ptr<AudioFileWriter> writer_;
};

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
    if (file_) file_->close();
}

std::shared_ptr<TakeWriter> TakeWriter::make(std::unique_ptr<File> file, double sampleRate, ErrorHandler onError) {
    const double rate = usableSampleRate(sampleRate);
    const double limit = std::min(rate * maxBacklogSeconds, double(std::numeric_limits<std::int32_t>::max()));
    return std::make_shared<TakeWriter>(std::move(file), rate, static_cast<std::int64_t>(limit), std::move(onError),
                                        DispatchQueue::serial(std::string(bundleIdentifier) + ".writer"),
                                        MainQueue::shared());
}

TakeWriter::Opened TakeWriter::open(const std::string& path, double sampleRate, ErrorHandler onError) {
    auto created = AudioFileWriter::create(path, AudioFileWriter::Container::caf, sampleRate);
    if (!created.writer) return {nullptr, created.error};
    auto writer = make(std::make_unique<CafFile>(std::move(created.writer)), sampleRate, std::move(onError));
    writer->path_ = path;
    return {writer, {}};
}

TakeWriter::Backlog TakeWriter::backlog() const {
    std::lock_guard guard(backlogLock_);
    return backlog_;
}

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

void TakeWriter::write(std::span<const float> chunk) {
    if (!file_) return;
    if (auto error = file_->write(chunk)) fail(*error);
}

void TakeWriter::writeQueued(const std::vector<float>& chunk) {
    // A failed writer admits nothing more; what was queued is gone with the file.
    write(chunk);
    std::lock_guard guard(backlogLock_);
    backlog_.queued -= static_cast<std::int64_t>(chunk.size());
}

void TakeWriter::overflow() { fail(tooSlowDescription); }

void TakeWriter::fail(const std::string& description) {
    {
        std::lock_guard guard(backlogLock_);
        backlog_.stopped = true;
    }
    if (!file_) return;
    file_->close();
    file_.reset();
    if (onError_ && mainQueue_) {
        mainQueue_->async(
            [onError = onError_, self = weak_from_this().lock(), description] { onError(self, description); });
    }
}

void TakeWriter::writeAll(std::vector<std::int16_t> samples) {
    queue_->async([self = shared_from_this(), samples = std::move(samples)] {
        const std::size_t size = static_cast<std::size_t>(std::max(1.0, std::floor(std::min(self->sampleRate_, 1e9))));
        std::vector<float> chunk;
        for (std::size_t start = 0; start < samples.size() && self->file_; start += size) {
            const std::size_t end = std::min(samples.size(), start + size);
            chunk.resize(end - start);
            for (std::size_t i = start; i < end; ++i) chunk[i - start] = static_cast<float>(samples[i]) / 32767.0f;
            self->write(chunk);
        }
    });
}

void TakeWriter::finish(std::function<void(bool)> completion) {
    queue_->async([self = shared_from_this(), completion = std::move(completion)] {
        const bool hadFile = self->file_ != nullptr;
        if (self->file_) {
            self->file_->close();
            self->file_.reset();
        }
        {
            std::lock_guard guard(self->backlogLock_);
            self->backlog_.stopped = true;
        }
        if (completion && self->mainQueue_) self->mainQueue_->async([completion, hadFile] { completion(hadFile); });
    });
}

void TakeWriter::closeNow() {
    queue_->sync([this] {
        if (!file_) return;
        file_->close();
        file_.reset();
    });
}

std::shared_ptr<DispatchQueue> TakeWriter::compressQueue() {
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
        if (!Files::isRegularFile(path, {".caf"})) {
            // Only a recording of ours is ever sealed and removed: a stored path
            // that leads to a link, a FIFO or anything else is left alone.
            log.error("compress: " + path + " is not a recording file.");
        } else {
            const std::string destination = path.substr(0, path.size() - 4) + ".m4a";
            const auto encoded = AacFile::encode(path, destination);
            if (!encoded.seconds) {
                log.error("compress: " + encoded.error);
            } else {
                result = Sealed{destination, *encoded.seconds};
                const auto header = AudioFileReader::open(path);
                const auto held = AudioFileReader::cafDataFrames(path);
                if (header.reader && held && *held > header.reader->frames()) {
                    // A writer stopped between a write and its header update: the
                    // tail beyond the header was not sealed, so the original stays.
                    log.error("compress: " + path + " holds more audio than its header says; it is kept.");
                } else if (::unlink(path.c_str()) != 0) {
                    log.error(std::string("compress: ") + std::strerror(errno));
                }
            }
        }
        mainQueue->async([completion, result] {
            if (completion) completion(result);
        });
    });
}

} // namespace talvane
