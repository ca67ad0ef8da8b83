// What the voice separator costs beyond the denoiser it wraps: the same minute
// of audio through the separator at 48 kHz and at 44.1 kHz, and through the
// denoiser alone. Printed as ratios separator / denoiser-alone; the resampler,
// the filters and the bookkeeping should stay a small part of the cost
// (at most 1.10 at 48 kHz, 1.25 at 44.1 kHz).
#include "bench/SpeechBench.hpp"
#include "core/measurement/LinearResampler.hpp"
#include "core/measurement/VoiceSeparator.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <span>
#include <vector>

namespace {

using talvane::LinearResampler;
using talvane::VoiceSeparator;
using talvane::bench::minute48k;

const std::vector<float>& minute44k() {
    static const std::vector<float> audio = [] {
        std::vector<float> out;
        out.reserve(44100 * 60 + 1);
        LinearResampler r(48000, 44100);
        r.process(
            minute48k(), [](float v) { return v; }, [&out](float v) { out.push_back(v); });
        return out;
    }();
    return audio;
}

void separator(benchmark::State& state, double rate, const std::vector<float>& audio) {
    const size_t frame = static_cast<size_t>(rate / 50); // 20 ms frames, as the analyser feeds them
    for (auto _ : state) {
        VoiceSeparator sep(rate);
        float sink = 0;
        for (size_t i = 0; i + frame <= audio.size(); i += frame)
            if (auto r = sep.feed(std::span<const float>(audio).subspan(i, frame))) sink += r->voicePower;
        benchmark::DoNotOptimize(sink);
    }
}

void denoiserAlone(benchmark::State& state) { talvane::bench::denoiserAlone(state); }
void separator48k(benchmark::State& state) { separator(state, 48000, minute48k()); }
void separator44k(benchmark::State& state) { separator(state, 44100, minute44k()); }

// Interleaved repetitions and the fastest of each keep other work on a shared
// machine from deciding the ratio.
BENCHMARK(denoiserAlone)->Iterations(1)->Repetitions(4)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(false);
BENCHMARK(separator48k)->Iterations(1)->Repetitions(4)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(false);
BENCHMARK(separator44k)->Iterations(1)->Repetitions(4)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(false);

} // namespace

int main(int argc, char** argv) {
    minute48k();
    minute44k();
    // Repetitions of the three run in random interleaved order.
    const auto f = talvane::bench::runFastest(argc, argv);
    if (f.count("denoiserAlone") && f.count("separator48k") && f.count("separator44k")) {
        const double alone = f.at("denoiserAlone");
        const double r48 = f.at("separator48k") / alone;
        const double r44 = f.at("separator44k") / alone;
        std::printf("denoiser alone: %.3f s per minute of audio (%.1fx real time)\n", alone, 60.0 / alone);
        std::printf("ratio separator/denoiser at 48 kHz:   %.3f (target <= 1.10) %s\n", r48,
                    r48 <= 1.10 ? "ok" : "OVER");
        std::printf("ratio separator/denoiser at 44.1 kHz: %.3f (target <= 1.25) %s\n", r44,
                    r44 <= 1.25 ? "ok" : "OVER");
    }
    return 0;
}
