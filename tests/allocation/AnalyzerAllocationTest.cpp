// The analyser measures 50 frames a second per device: after its buffers have
// filled, measuring a frame must not allocate. Counted here with a replaced
// global allocator, in a test program of its own so that no other test runs
// under it.
#include "core/measurement/Analyzer.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

// Every replaceable form is replaced, so that no block is taken by one
// allocator and given back to another (which a sanitizer rightly reports).
// Over-aligned forms are left to the library: they come and go in pairs.
namespace {
std::atomic<long> allocations{0};

void* counted(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* countedOrThrow(std::size_t size) {
    if (void* p = counted(size)) return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return countedOrThrow(size); }
void* operator new[](std::size_t size) { return countedOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace talvane {
namespace {

TEST(AnalyzerAllocation, MeasuringFramesAllocatesNothingOnceWarm) {
    SF_INFO info{};
    SNDFILE* f = sf_open(TALVANE_TEST_DATA "/speech.flac", SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    std::vector<float> speech(static_cast<std::size_t>(info.frames));
    sf_readf_float(f, speech.data(), info.frames);
    sf_close(f);

    // Speech over a quiet room on one channel, a quieter copy on the other, with
    // clipping, so that every path of the frame (floor, pauses, decays, clicks,
    // spectra, hum) runs.
    std::mt19937 rng(3);
    std::normal_distribution<float> room(0.0f, 3e-4f);
    std::vector<float> stereo;
    for (int pass = 0; pass < 3; ++pass)
        for (std::size_t i = 0; i < speech.size() + 48000; ++i) {
            float s = i < speech.size() ? speech[i] : 0.0f;
            if (pass == 1) s = std::clamp(s * 8, -1.0f, 1.0f);
            stereo.push_back(s + room(rng));
            stereo.push_back(0.5f * s + room(rng));
        }

    Analyzer a(48000);
    const std::size_t tick = 2400 * 2;
    // The first pass fills the history and learns the floor, the spectra and the hum.
    const std::size_t warm = (speech.size() + 48000) * 2;
    long counted = 0;
    long frames = 0;
    for (std::size_t at = 0; at + tick <= stereo.size(); at += tick) {
        const long before = allocations.load();
        a.process(std::span<const float>(stereo).subspan(at, tick), 2);
        if (at >= warm) {
            counted += allocations.load() - before;
            frames += 5;
        }
        Meters m = a.snapshot(); // a snapshot is a value of its own and may allocate
        ASSERT_GE(m.levelDB, -140.0f);
    }
    EXPECT_GT(frames, 1000);
    EXPECT_EQ(counted, 0) << "allocations over " << frames << " frames";
}

} // namespace
} // namespace talvane
