// What the analyser costs beside the voice separator it runs, over one minute
// of speech at 48 kHz, mono and two channels, fed in 50 ms ticks as the engine
// does. Prints the ratios it is judged by (target: mono at most 1.25 times the
// separator alone) and the allocations made while frames are measured (target: none).
#include "core/measurement/Analyzer.hpp"
#include "core/measurement/VoiceSeparator.hpp"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

std::atomic<long> allocations{0};

} // namespace

// Counts every allocation of the program, so that the frame path can be shown to make none.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using talvane::Analyzer;
using talvane::VoiceSeparator;

constexpr int rate = 48000;
constexpr int tickFrames = 2400; // 50 ms
constexpr int frameSize = 960;   // 20 ms

// One minute of speech: the sample repeated, over a quiet room (so that the
// pauses are not digital silence).
const std::vector<float>& speechMinute() {
    static const std::vector<float> audio = [] {
        SF_INFO info{};
        SNDFILE* f = sf_open(TALVANE_TEST_DATA "/speech.flac", SFM_READ, &info);
        if (!f || info.channels != 1 || info.samplerate != rate) {
            std::fprintf(stderr, "analyzer bench: cannot read the speech sample\n");
            std::exit(2);
        }
        std::vector<float> speech(static_cast<std::size_t>(info.frames));
        sf_readf_float(f, speech.data(), info.frames);
        sf_close(f);
        std::vector<float> minute(static_cast<std::size_t>(rate) * 60);
        std::mt19937 rng(7);
        std::normal_distribution<float> room(0.0f, 3e-4f); // about -70 dBFS
        // A call starts with a moment of quiet, in which the room's noise and hum are learned.
        const std::size_t quiet = rate * 3 / 2;
        for (std::size_t i = 0; i < minute.size(); ++i)
            minute[i] = (i < quiet ? 0.0f : speech[(i - quiet) % speech.size()] * 0.5f) + room(rng);
        return minute;
    }();
    return audio;
}

// The speech on channel 0 and a quieter, later copy on channel 1, as a second mic would hear it.
const std::vector<float>& speechMinuteStereo() {
    static const std::vector<float> audio = [] {
        const auto& mono = speechMinute();
        std::vector<float> stereo(mono.size() * 2);
        for (std::size_t i = 0; i < mono.size(); ++i) {
            stereo[2 * i] = mono[i];
            stereo[2 * i + 1] = 0.5f * mono[i >= 48 ? i - 48 : 0];
        }
        return stereo;
    }();
    return audio;
}

void runAnalyzer(benchmark::State& state, const std::vector<float>& audio, int channels) {
    long frameAllocations = 0;
    long frames = 0;
    for (auto _ : state) {
        Analyzer analyzer(rate);
        const std::size_t tick = static_cast<std::size_t>(tickFrames) * static_cast<std::size_t>(channels);
        for (std::size_t at = 0; at + tick <= audio.size(); at += tick) {
            const long before = allocations.load(std::memory_order_relaxed);
            analyzer.process(std::span<const float>(audio).subspan(at, tick), channels);
            // The first half fills the history and learns the floor, spectra and hum;
            // the second half shows whether measuring allocates as the audio goes on.
            if (at >= audio.size() / 2) frameAllocations += allocations.load(std::memory_order_relaxed) - before;
            benchmark::DoNotOptimize(analyzer.snapshot());
        }
        frames += static_cast<long>(audio.size() / 2 / static_cast<std::size_t>(channels * frameSize));
    }
    state.counters["allocationsPerFrame"] = static_cast<double>(frameAllocations) / static_cast<double>(frames);
}

void BM_AnalyzerMono(benchmark::State& state) { runAnalyzer(state, speechMinute(), 1); }
void BM_AnalyzerStereo(benchmark::State& state) { runAnalyzer(state, speechMinuteStereo(), 2); }

void BM_SeparatorAlone(benchmark::State& state) {
    const auto& audio = speechMinute();
    for (auto _ : state) {
        VoiceSeparator separator(rate);
        for (std::size_t at = 0; at + frameSize <= audio.size(); at += frameSize)
            benchmark::DoNotOptimize(separator.feed(std::span<const float>(audio).subspan(at, frameSize)));
    }
}

BENCHMARK(BM_SeparatorAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyzerMono)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalyzerStereo)->Unit(benchmark::kMillisecond);

// Keeps each run's CPU time per iteration so the ratios come from this one run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> cpu;
    std::map<std::string, double> allocationsPerFrame;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            cpu[run.benchmark_name()] = run.GetAdjustedCPUTime();
            auto it = run.counters.find("allocationsPerFrame");
            if (it != run.counters.end()) allocationsPerFrame[run.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double separator = reporter.cpu["BM_SeparatorAlone"];
    if (separator <= 0) return 0; // filtered out: nothing to compare
    int failed = 0;
    for (const char* name : {"BM_AnalyzerMono", "BM_AnalyzerStereo"}) {
        if (!reporter.cpu.count(name)) continue;
        const double ratio = reporter.cpu[name] / separator;
        const bool mono = std::string(name) == "BM_AnalyzerMono";
        std::printf("%s / BM_SeparatorAlone = %.3f%s\n", name, ratio, mono ? " (target <= 1.25)" : "");
        std::printf("%s allocations per frame in the second half = %g (target 0)\n", name,
                    reporter.allocationsPerFrame[name]);
        if ((mono && ratio > 1.25) || reporter.allocationsPerFrame[name] > 0) failed = 1;
    }
    return failed;
}
