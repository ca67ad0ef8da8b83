/*
 * Checks RingBuffer, which takes audio callbacks as HAL buffer lists and stores interleaved float
 * frames for a fixed channel count up to a capacity; drain hands them out. The helpers wrap
 * std::vector storage as AudioBuffers of channel count, byte size and data pointer, so a test can
 * write mono, interleaved or per-channel buffers. The tests cover several cases: overflow, which
 * keeps the newest frames and adds to droppedFrames; wrap-around; channel mapping; clamping of
 * capacity and channel count; a writer that drops a callback rather than wait on the lock; and
 * drain reusing the caller's vector.
 */
#include "capture/RingBuffer.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace talvane {
namespace {

// The byte size is the sample count times sizeof(float); the returned buffer points into the
// vector, which must outlive it.
hal::AudioBuffer view(std::vector<float>& samples, std::uint32_t channels) {
    return {channels, static_cast<std::uint32_t>(samples.size() * sizeof(float)), samples.data()};
}

// The parameter is an rvalue reference to an array, so a braced list of buffers can be passed
// directly and N becomes the buffer count of the list.
template <std::size_t N>
void write(RingBuffer& ring, hal::AudioBuffer (&&buffers)[N]) {
    ring.write(hal::AudioBufferList{N, buffers});
}

void writeMono(RingBuffer& ring, std::vector<float> samples) { write(ring, {view(samples, 1)}); }

// drain returns the number of frames it took, and out holds the samples; for a mono ring the two
// counts match.
std::vector<float> drained(RingBuffer& ring, std::int64_t* frames = nullptr) {
    std::vector<float> out;
    const std::int64_t n = ring.drain(out);
    if (frames) *frames = n;
    return out;
}

// With a capacity of 4 mono frames, 3 + 3 = 6 written frames overflow by 2. Frames 0 and 1 are
// lost, and 2 through 5 remain.
TEST(RingBuffer, OverflowKeepsTheNewestFramesAndCountsTheLost) {
    RingBuffer ring(4, 1);
    writeMono(ring, {0, 1, 2});
    writeMono(ring, {3, 4, 5});
    EXPECT_EQ(ring.droppedFrames(), 2);
    std::int64_t n = 0;
    EXPECT_EQ(drained(ring, &n), (std::vector<float>{2, 3, 4, 5}));
    EXPECT_EQ(n, 4);
}

// After 3 frames are drained, writing resumes at slot 3, so frames 3, 4 and 5 land in slots 3, 0
// and 1 and still come back in written order.
TEST(RingBuffer, DrainWrapsAroundTheStorageInWrittenOrder) {
    RingBuffer ring(4, 1);
    writeMono(ring, {0, 1, 2});
    EXPECT_EQ(drained(ring).size(), 3u);
    writeMono(ring, {3, 4, 5});
    EXPECT_EQ(drained(ring), (std::vector<float>{3, 4, 5}));
    EXPECT_EQ(ring.droppedFrames(), 0);
}

// One write of 7 frames into a ring of 4 keeps 3 to 6 and counts 7 - 4 = 3 dropped. The earlier
// frame makes that write start in the middle of the storage.
TEST(RingBuffer, OneCallbackLargerThanTheRingKeepsItsLastFrames) {
    RingBuffer ring(4, 1);
    writeMono(ring, {9});
    drained(ring);
    writeMono(ring, {0, 1, 2, 3, 4, 5, 6});
    EXPECT_EQ(ring.droppedFrames(), 3);
    EXPECT_EQ(drained(ring), (std::vector<float>{3, 4, 5, 6}));
}

TEST(RingBuffer, ChannelsComeFromTheBuffersInOrder) {
    // A stereo interleaved buffer into a mono ring keeps the left samples.
    RingBuffer mono(8, 1);
    // In interleaved stereo pairs only the first sample of each frame is taken: 1, 2, 3.
    std::vector<float> stereo{1, -1, 2, -2, 3, -3};
    write(mono, {view(stereo, 2)});
    EXPECT_EQ(drained(mono), (std::vector<float>{1, 2, 3}));

    // Two mono buffers (a non-interleaved device) are left and right.
    RingBuffer two(8, 2);
    std::vector<float> left{1, 2, 3}, right{-1, -2, -3};
    // Each mono buffer fills the next channel, and drain interleaves them left, right.
    write(two, {view(left, 1), view(right, 1)});
    EXPECT_EQ(drained(two), (std::vector<float>{1, -1, 2, -2, 3, -3}));

    // A buffer with no data is skipped and does not take a channel.
    std::vector<float> third{7, 8, 9};
    // The middle buffer claims one channel of 12 bytes with no data pointer. It is skipped, so the
    // third buffer becomes the right channel.
    write(two, {view(left, 1), {1, 12, nullptr}, view(third, 1)});
    EXPECT_EQ(drained(two), (std::vector<float>{1, 7, 2, 8, 3, 9}));
}

// The channel count is clamped to 1 through 8, so 12 becomes 8 and 0 becomes 1. A capacity of 0
// becomes 1 frame, so writing two frames keeps only the last.
TEST(RingBuffer, ChannelCountAndCapacityAreHeldInRange) {
    EXPECT_EQ(RingBuffer(10, 12).channelCount(), 8);
    EXPECT_EQ(RingBuffer(10, 0).channelCount(), 1);
    RingBuffer empty(0, 1);
    EXPECT_EQ(empty.capacityFrames(), 1);
    writeMono(empty, {1, 2});
    EXPECT_EQ(drained(empty), (std::vector<float>{2}));
}

TEST(RingBuffer, BusyLockDropsTheCallbackAndTheNextWriteStores) {
    RingBuffer ring(1024, 1);
    std::vector<float> block(512, 0.25f);
    hal::AudioBuffer b = view(block, 1);
    const hal::AudioBufferList list{1, &b};
    {
        // While the test holds the consumer lock, write cannot take it. It gives up and counts the
        // whole 512-frame callback as dropped.
        std::lock_guard consumer(ring.lockForTesting());
        // The writer runs on its own thread, as the IO thread does, and must not wait.
        std::thread io([&] { ring.write(list); });
        // join returns only because write does not block; if it waited on the lock, the test would
        // hang here.
        io.join();
    }
    EXPECT_EQ(ring.droppedFrames(), 512);
    // n starts at -1 so the check shows that drain set it to 0.
    std::int64_t n = -1;
    EXPECT_TRUE(drained(ring, &n).empty());
    EXPECT_EQ(n, 0);
    // With the lock free the same block is stored. droppedFrames stays at 512 because it is a
    // running total that a later write does not reset.
    ring.write(list);
    EXPECT_EQ(drained(ring, &n), block);
    EXPECT_EQ(ring.droppedFrames(), 512);
}

TEST(RingBuffer, UnusableCallbacksWriteAndCountNothing) {
    RingBuffer ring(16, 2);
    // Two floats are 8 bytes, exactly one stereo frame. The 6-byte case is therefore below one
    // frame, while the other cases fail on zero channels or a null pointer.
    std::vector<float> six(2, 1.0f);
    hal::AudioBuffer cases[] = {
        {2, 6, six.data()}, // smaller than one frame
        {0, 8, six.data()}, // no channels
        {2, 8, nullptr},    // no data
    };
    for (auto& c : cases) ring.write(hal::AudioBufferList{1, &c});
    // An empty buffer list is also accepted without storing or counting anything.
    ring.write(hal::AudioBufferList{});
    EXPECT_EQ(ring.droppedFrames(), 0);
    EXPECT_TRUE(drained(ring).empty());
}

TEST(RingBuffer, ShortLaterBufferIsNeverReadPastItsEnd) {
    RingBuffer ring(8, 2);
    std::vector<float> left{1, 2, 3, 4}, right{-1, -2};
    write(ring, {view(left, 1), view(right, 1)});
    // Four frames are stored. The right buffer has only two, so the right channel reads 0 in
    // frames three and four instead of reading past its end.
    EXPECT_EQ(drained(ring), (std::vector<float>{1, -1, 2, -2, 3, 0, 4, 0}));
}

TEST(RingBuffer, ChannelsNoBufferFilledAreSilentNotStale) {
    // A capacity of 2 frames makes the mono write reuse the very slots that held the stereo
    // frames.
    RingBuffer ring(2, 2);
    std::vector<float> stereo{1, 1, 2, 2};
    write(ring, {view(stereo, 2)});
    drained(ring);
    std::vector<float> mono{5, 6};
    write(ring, {view(mono, 1)});
    // Channel 1 reads 0, not the stale 1 and 2 from the earlier stereo write.
    EXPECT_EQ(drained(ring), (std::vector<float>{5, 0, 6, 0}));
}

TEST(RingBuffer, DrainReusesTheCallersRoom) {
    RingBuffer ring(64, 1);
    std::vector<float> out;
    // The reserved room of 64 floats is enough for both drains, so no reallocation should happen.
    out.reserve(64);
    const float* room = out.data();
    writeMono(ring, std::vector<float>(40, 0.5f));
    ring.drain(out);
    writeMono(ring, std::vector<float>(10, 0.5f));
    ring.drain(out);
    // Ten samples after the second drain show that drain replaces the vector's contents rather
    // than appending, and the unchanged data pointer shows the room was reused.
    EXPECT_EQ(out.size(), 10u);
    EXPECT_EQ(out.data(), room);
}

} // namespace
} // namespace talvane
