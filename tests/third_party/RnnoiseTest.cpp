#include "rnnoise.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <wasm-rt.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <random>
#include <signal.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int frame = 480;

std::vector<float> loadSpeech() {
    SF_INFO info{};
    SNDFILE* f = sf_open(TALVANE_TEST_DATA "/speech.flac", SFM_READ, &info);
    EXPECT_NE(f, nullptr);
    if (!f) return {};
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.channels, 1);
    std::vector<float> s(static_cast<size_t>(info.frames));
    sf_readf_float(f, s.data(), info.frames);
    sf_close(f);
    for (float& x : s) x *= 32768.0f; // RNNoise works in the 16-bit range
    return s;
}

struct Denoised {
    std::vector<float> out;
    std::vector<float> probability; // one per frame
};

Denoised denoise(DenoiseState* st, const std::vector<float>& in) {
    Denoised r;
    r.out.resize(in.size() / frame * frame);
    for (size_t i = 0; i + frame <= in.size(); i += frame)
        r.probability.push_back(rnnoise_process_frame(st, r.out.data() + i, in.data() + i));
    return r;
}

Denoised denoise(const std::vector<float>& in) {
    DenoiseState* st = rnnoise_create(nullptr);
    EXPECT_NE(st, nullptr);
    Denoised r = denoise(st, in);
    rnnoise_destroy(st);
    return r;
}

} // namespace

TEST(Rnnoise, SpeechIsVoiceAndNoiseIsNot) {
    const auto speech = loadSpeech();
    ASSERT_GT(speech.size(), 48000u);
    const Denoised s = denoise(speech);

    // Mean probability over the frames that carry speech energy.
    double voiced = 0;
    int voicedFrames = 0;
    for (size_t k = 0; k < s.probability.size(); ++k) {
        double e = 0;
        for (int i = 0; i < frame; ++i) e += double(speech[k * frame + i]) * speech[k * frame + i];
        if (std::sqrt(e / frame) > 300.0) {
            voiced += s.probability[k];
            ++voicedFrames;
        }
    }
    ASSERT_GT(voicedFrames, 50);
    voiced /= voicedFrames;

    std::mt19937 rng(7);
    std::normal_distribution<float> g(0.0f, 1.0f);
    std::vector<float> noise(speech.size());
    float b0 = 0, b1 = 0, b2 = 0; // pink-ish noise (Kellet's economical filter)
    for (float& x : noise) {
        float w = g(rng);
        b0 = 0.99765f * b0 + w * 0.0990460f;
        b1 = 0.96300f * b1 + w * 0.2965164f;
        b2 = 0.57000f * b2 + w * 1.0526913f;
        x = (b0 + b1 + b2 + w * 0.1848f) * 600.0f;
    }
    const Denoised n = denoise(noise);
    double noisy = 0;
    for (float p : n.probability) noisy += p;
    noisy /= n.probability.size();

    EXPECT_GT(voiced, 0.6);
    EXPECT_LT(noisy, 0.2);
}

TEST(Rnnoise, OutputLagsInputByTwoHops) {
    const auto speech = loadSpeech();
    const Denoised s = denoise(speech);
    int best = -1;
    double bestCorr = -1e300;
    for (int lag = 0; lag <= 2400; ++lag) {
        double c = 0;
        for (size_t i = 0; i + lag < s.out.size(); ++i) c += double(speech[i]) * s.out[i + lag];
        if (c > bestCorr) {
            bestCorr = c;
            best = lag;
        }
    }
    EXPECT_EQ(best, 960);
}

TEST(Rnnoise, StatesAreIndependent) {
    const auto speech = loadSpeech();
    const std::vector<float> a(speech.begin(), speech.begin() + 100 * frame);
    std::vector<float> b(a.rbegin(), a.rend());
    const Denoised alone = denoise(a);

    DenoiseState* sa = rnnoise_create(nullptr);
    DenoiseState* sb = rnnoise_create(nullptr);
    ASSERT_NE(sa, nullptr);
    ASSERT_NE(sb, nullptr);
    std::vector<float> outA(frame), outB(frame);
    for (size_t i = 0; i + frame <= a.size(); i += frame) {
        float pa = rnnoise_process_frame(sa, outA.data(), a.data() + i);
        rnnoise_process_frame(sb, outB.data(), b.data() + i);
        ASSERT_EQ(pa, alone.probability[i / frame]);
        for (int j = 0; j < frame; ++j) ASSERT_EQ(outA[j], alone.out[i + j]);
    }
    rnnoise_destroy(sa);
    rnnoise_destroy(sb);
}

TEST(Rnnoise, OnlyTheBuiltInModel) {
    EXPECT_EQ(rnnoise_create(reinterpret_cast<RNNModel*>(0x1)), nullptr);
    rnnoise_destroy(nullptr); // harmless
}

namespace {

struct Mapped {
    long pages = 0;    // the process's whole address space, reserved or not
    long mappings = 0; // lines of /proc/self/maps
};

Mapped mapped() {
    Mapped m;
    std::ifstream("/proc/self/statm") >> m.pages;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) ++m.mappings;
    return m;
}

} // namespace

// A tray program makes a denoiser for every call it listens to. Each holds a
// reservation of address space for its guard pages; all of it must go back
// when the denoiser goes, or a long run ends out of address space or mappings.
TEST(Rnnoise, ManyDenoisersLeaveMappedMemoryFlat) {
    auto cycle = [] {
        DenoiseState* st = rnnoise_create(nullptr);
        ASSERT_NE(st, nullptr);
        rnnoise_destroy(st);
    };
    for (int i = 0; i < 20; ++i) cycle(); // lets the allocator settle
    const Mapped before = mapped();
    ASSERT_GT(before.pages, 0);
    for (int i = 0; i < 1000; ++i) {
        cycle();
        if (HasFatalFailure()) return;
    }
    const Mapped after = mapped();
    // One lost reservation alone would be 8 GiB, one lost memory 16 MiB; the
    // margin is for the C library's own bookkeeping.
    const long pageBytes = sysconf(_SC_PAGESIZE);
    EXPECT_LT((after.pages - before.pages) * pageBytes, 8L << 20);
    EXPECT_LE(after.mappings - before.mappings, 4);
}

// Two denoisers alive at once each have a reservation of their own, released
// whichever goes first.
TEST(Rnnoise, OverlappingDenoisersReleaseTheirOwnReservations) {
    const Mapped before = mapped();
    DenoiseState* a = rnnoise_create(nullptr);
    DenoiseState* b = rnnoise_create(nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const Mapped both = mapped();
    EXPECT_GE((both.pages - before.pages) * sysconf(_SC_PAGESIZE), 16L << 30);
    rnnoise_destroy(a);
    DenoiseState* c = rnnoise_create(nullptr);
    ASSERT_NE(c, nullptr);
    rnnoise_destroy(b);
    rnnoise_destroy(c);
    EXPECT_LT((mapped().pages - before.pages) * sysconf(_SC_PAGESIZE), 8L << 20);
}

// The denoiser must not take over SIGSEGV or SIGBUS: a crash anywhere else in
// the program would be turned into a jump into the module.
TEST(Rnnoise, InstallsNoFaultHandler) {
    struct sigaction segvBefore {
    }, busBefore{};
    sigaction(SIGSEGV, nullptr, &segvBefore);
    sigaction(SIGBUS, nullptr, &busBefore);
    DenoiseState* st = rnnoise_create(nullptr);
    ASSERT_NE(st, nullptr);
    std::vector<float> in(frame, 0.0f), out(frame);
    rnnoise_process_frame(st, out.data(), in.data());
    struct sigaction segv {
    }, bus{};
    sigaction(SIGSEGV, nullptr, &segv);
    sigaction(SIGBUS, nullptr, &bus);
    rnnoise_destroy(st);
    EXPECT_EQ(segv.sa_handler, segvBefore.sa_handler);
    EXPECT_EQ(bus.sa_handler, busBefore.sa_handler);
    EXPECT_EQ(segv.sa_flags & SA_SIGINFO, segvBefore.sa_flags & SA_SIGINFO);
}

namespace {

struct Mapping {
    std::uintptr_t begin = 0, end = 0;
    std::string permissions; // as /proc/self/maps shows them, e.g. "---p"
};

std::optional<Mapping> mappingAt(const void* address) {
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        Mapping m;
        char dash = 0;
        std::istringstream fields(line);
        fields >> std::hex >> m.begin >> dash >> m.end >> m.permissions;
        if (fields && dash == '-' && m.begin <= a && a < m.end) return m;
    }
    return std::nullopt;
}

} // namespace

// The module's memory as its code sees it: opened pages, then inaccessible
// ones up to the farthest address a load can form (a 32-bit index plus a
// 32-bit offset). Reaching past the opened pages ends the process with a
// fault, as a wild access in a native library would.
TEST(RnnoiseDeathTest, AccessPastTheModuleMemoryFaults) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    wasm_rt_memory_t memory{};
    wasm_rt_allocate_memory(&memory, 2, 16);
    ASSERT_NE(memory.data, nullptr);
    ASSERT_EQ(memory.size, 2u * 65536u);
    memory.data[0] = 1;
    memory.data[memory.size - 1] = 1; // the opened pages are usable

    const std::uint64_t farthest = 0xFFFFFFFFull + 0xFFFFFFFFull;
    const auto guard = mappingAt(memory.data + memory.size);
    ASSERT_TRUE(guard.has_value());
    EXPECT_EQ(guard->permissions, "---p");
    EXPECT_EQ(guard->begin, reinterpret_cast<std::uintptr_t>(memory.data + memory.size));
    EXPECT_GT(guard->end, reinterpret_cast<std::uintptr_t>(memory.data + farthest));

    for (std::uint64_t at : {std::uint64_t{memory.size}, std::uint64_t{memory.size} + 65535}) {
        SCOPED_TRACE(at);
        volatile std::uint8_t* p = memory.data + at;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        EXPECT_DEATH(*p = 1, "SEGV on unknown address"); // the sanitizer reports the fault, then exits
#else
        EXPECT_EXIT(*p = 1, testing::KilledBySignal(SIGSEGV), "");
#endif
    }
    const std::uint8_t* data = memory.data;
    wasm_rt_free_memory(&memory);
    EXPECT_FALSE(mappingAt(data).has_value()) << "the opened pages outlive the memory";
    EXPECT_FALSE(mappingAt(data + farthest).has_value()) << "the reservation outlives the memory";
}
