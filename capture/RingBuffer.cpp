#include "capture/RingBuffer.hpp"

#include <algorithm>
#include <cstring>

namespace talvane {

RingBuffer::RingBuffer(std::int64_t capacityFrames, int channelCount)
    : capacityFrames_(std::max<std::int64_t>(1, capacityFrames)),
      channelCount_(std::clamp(channelCount, 1, maxChannels)),
      // Room for every channel count up front, so nothing is allocated later.
      storage_(new float[static_cast<std::size_t>(capacityFrames_) * maxChannels]()) {}

void RingBuffer::write(const hal::AudioBufferList& list) noexcept {
    if (list.numberBuffers == 0 || list.buffers == nullptr) return;
    const hal::AudioBuffer& first = list.buffers[0];
    if (first.numberChannels == 0 || first.data == nullptr) return;
    const std::int64_t frames = first.dataByteSize / (4 * static_cast<std::int64_t>(first.numberChannels));

    std::unique_lock guard(lock_, std::try_to_lock);
    if (!guard.owns_lock()) {
        droppedFrames_.fetch_add(frames, std::memory_order_relaxed);
        return;
    }

    // A callback larger than the ring would overwrite its own start; only its
    // last capacity's worth can survive, so only that is copied.
    const std::int64_t skip = std::max<std::int64_t>(0, frames - capacityFrames_);
    const int channels = channelCount_;
    int c = 0;
    for (std::uint32_t b = 0; b < list.numberBuffers && c < channels; ++b) {
        const hal::AudioBuffer& buffer = list.buffers[b];
        if (buffer.data == nullptr) continue;
        const int own = static_cast<int>(buffer.numberChannels);
        const int take = std::min(channels - c, own);
        // A later buffer is taken to hold as many frames as the first, but never
        // read past its own end: missing frames read as silence.
        const std::int64_t available = own > 0 ? buffer.dataByteSize / (4 * static_cast<std::int64_t>(own)) : 0;
        for (std::int64_t i = skip; i < frames; ++i) {
            float* dst = storage_.get() + ((writeFrame_ + i) % capacityFrames_) * channels + c;
            if (i < available) {
                const float* src = static_cast<const float*>(buffer.data) + i * own;
                for (int k = 0; k < take; ++k) dst[k] = src[k];
            } else {
                for (int k = 0; k < take; ++k) dst[k] = 0.0f;
            }
        }
        c += own;
    }
    // Channels no buffer filled are silence, not what a lap ago left there.
    if (c < channels) {
        for (std::int64_t i = skip; i < frames; ++i) {
            float* dst = storage_.get() + ((writeFrame_ + i) % capacityFrames_) * channels;
            for (int k = std::max(c, 0); k < channels; ++k) dst[k] = 0.0f;
        }
    }

    writeFrame_ += frames;
    const std::int64_t unread = writeFrame_ - readFrame_;
    if (unread > capacityFrames_) {
        droppedFrames_.fetch_add(unread - capacityFrames_, std::memory_order_relaxed);
        readFrame_ = writeFrame_ - capacityFrames_;
    }
}

std::int64_t RingBuffer::drain(std::vector<float>& out) {
    std::lock_guard guard(lock_);
    const std::int64_t n = writeFrame_ - readFrame_;
    out.clear();
    const std::int64_t start = readFrame_ % capacityFrames_;
    const std::int64_t firstRun = std::min(capacityFrames_ - start, n);
    const float* base = storage_.get();
    out.insert(out.end(), base + start * channelCount_, base + (start + firstRun) * channelCount_);
    out.insert(out.end(), base, base + (n - firstRun) * channelCount_);
    readFrame_ = writeFrame_;
    return n;
}

} // namespace talvane
