#pragma once

#include "platform/soundserver/AudioBufferList.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace talvane {

// Carries audio from a sound-server IO thread to the consumer that measures
// it. Frames are stored interleaved as floats. The writer never waits: when
// the consumer holds the lock the callback's frames are dropped and counted;
// when the consumer falls behind by more than the capacity the oldest frames
// are overwritten and counted.
class RingBuffer {
public:
    static constexpr int maxChannels = 8;

    // capacityFrames below 1 is raised to 1 (a ring of 0 frames cannot be
    // drained); channelCount is held to 1...maxChannels.
    RingBuffer(std::int64_t capacityFrames, int channelCount);
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    // One IO callback's buffers, filling the ring's channels in buffer order.
    // IO thread only: no allocation, no waiting.
    void write(const hal::AudioBufferList& buffers) noexcept;

    // Everything that arrived since the last drain, oldest frame first,
    // interleaved; `out` keeps its reserved room. Returns the frame count.
    std::int64_t drain(std::vector<float>& out);

    std::int64_t capacityFrames() const { return capacityFrames_; }
    int channelCount() const { return channelCount_; }
    // Frames lost to a busy lock or to overflow; only grows.
    std::int64_t droppedFrames() const { return droppedFrames_.load(std::memory_order_relaxed); }

    // The consumer's lock, for tests that hold it while the writer runs.
    std::mutex& lockForTesting() { return lock_; }

private:
    const std::int64_t capacityFrames_;
    const int channelCount_;
    const std::unique_ptr<float[]> storage_;
    std::mutex lock_;
    std::int64_t writeFrame_ = 0;
    std::int64_t readFrame_ = 0;
    std::atomic<std::int64_t> droppedFrames_{0};
};

} // namespace talvane
