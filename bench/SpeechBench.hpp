#pragma once

// What the speech benchmarks share: one minute of speech at 48 kHz, the
// denoiser alone as the yardstick, and a run of interleaved repetitions that
// keeps the fastest of each, so other work on a shared machine does not decide
// the ratios.
#include "rnnoise.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace talvane::bench {

// The speech sample over and over, with a little room noise.
inline const std::vector<float>& minute48k() {
    static const std::vector<float> audio = [] {
        SF_INFO info{};
        SNDFILE* f = sf_open(TALVANE_TEST_DATA "/speech.flac", SFM_READ, &info);
        if (!f) {
            std::fprintf(stderr, "cannot read the speech sample\n");
            std::exit(1);
        }
        std::vector<float> speech(static_cast<size_t>(info.frames));
        sf_readf_float(f, speech.data(), info.frames);
        sf_close(f);
        std::vector<float> out(48000 * 60);
        std::mt19937 rng(1);
        std::normal_distribution<float> noise(0.0f, 0.002f);
        for (size_t i = 0; i < out.size(); ++i) out[i] = speech[i % speech.size()] + noise(rng);
        return out;
    }();
    return audio;
}

// The denoiser's C interface: ours by default, or another build of the same
// module loaded beside it.
struct DenoiserCalls {
    DenoiseState* (*create)(RNNModel*) = rnnoise_create;
    float (*process)(DenoiseState*, float*, const float*) = rnnoise_process_frame;
    void (*destroy)(DenoiseState*) = rnnoise_destroy;
};

// The same minute through RNNoise alone.
inline void denoiserAlone(benchmark::State& state, const DenoiserCalls& calls = {}) {
    const auto& audio = minute48k();
    std::vector<float> in(480), out(480);
    for (auto _ : state) {
        DenoiseState* st = calls.create(nullptr);
        if (!st) {
            state.SkipWithError("the denoiser could not be created");
            break;
        }
        float sink = 0;
        for (size_t i = 0; i + 480 <= audio.size(); i += 480) {
            for (size_t j = 0; j < 480; ++j) in[j] = audio[i + j] * 32768.0f;
            sink += calls.process(st, out.data(), in.data());
        }
        calls.destroy(st);
        benchmark::DoNotOptimize(sink);
    }
}

class FastestRecorder : public benchmark::ConsoleReporter {
public:
    explicit FastestRecorder(bool cpu) : cpu_(cpu) {}

    std::map<std::string, double> fastest;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            const bool manual = run.run_name.time_type == "manual_time";
            const double total = cpu_ && !manual ? run.cpu_accumulated_time : run.real_accumulated_time;
            const double t = total / static_cast<double>(run.iterations);
            const std::string name = run.run_name.function_name;
            auto it = fastest.find(name);
            if (it == fastest.end() || t < it->second) fastest[name] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }

private:
    bool cpu_;
};

// Runs the registered benchmarks with their repetitions in random interleaved
// order; gives the fastest seconds per iteration of each, by function name:
// wall time, or with `cpu` the CPU time of the benchmark's thread, which other
// work on a busy machine disturbs less. A benchmark that times itself
// (UseManualTime) is taken at the time it reported either way.
inline std::map<std::string, double> runFastest(int argc, char** argv, bool cpu = false) {
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    FastestRecorder reporter(cpu);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.fastest;
}

} // namespace talvane::bench
