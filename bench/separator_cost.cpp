// What the voice separator costs beyond the denoiser it wraps: the same minute
// of audio through the separator at 48 kHz and at 44.1 kHz, and through the
// denoiser alone. Printed as ratios separator / denoiser-alone; the resampler,
// the filters and the bookkeeping should stay a small part of the cost
// (at most 1.10 at 48 kHz, 1.25 at 44.1 kHz).
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/measurement/LinearResampler.hpp"
#include "core/measurement/VoiceSeparator.hpp"
#include "rnnoise.h"

namespace {

using talvane::LinearResampler;
using talvane::VoiceSeparator;

// One minute at 48 kHz: the speech sample over and over, with a little room noise.
const std::vector<float>& minute48k() {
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

const std::vector<float>& minute44k() {
  static const std::vector<float> audio = [] {
    std::vector<float> out;
    out.reserve(44100 * 60 + 1);
    LinearResampler r(48000, 44100);
    r.process(minute48k(), [](float v) { return v; }, [&out](float v) { out.push_back(v); });
    return out;
  }();
  return audio;
}

void separator(benchmark::State& state, double rate, const std::vector<float>& audio) {
  const size_t frame = static_cast<size_t>(rate / 50);  // 20 ms frames, as the analyser feeds them
  for (auto _ : state) {
    VoiceSeparator sep(rate);
    float sink = 0;
    for (size_t i = 0; i + frame <= audio.size(); i += frame)
      if (auto r = sep.feed(std::span<const float>(audio).subspan(i, frame))) sink += r->voicePower;
    benchmark::DoNotOptimize(sink);
  }
}

void denoiserAlone(benchmark::State& state) {
  const auto& audio = minute48k();
  std::vector<float> in(480), out(480);
  for (auto _ : state) {
    DenoiseState* st = rnnoise_create(nullptr);
    float sink = 0;
    for (size_t i = 0; i + 480 <= audio.size(); i += 480) {
      for (size_t j = 0; j < 480; ++j) in[j] = audio[i + j] * 32768.0f;
      sink += rnnoise_process_frame(st, out.data(), in.data());
    }
    rnnoise_destroy(st);
    benchmark::DoNotOptimize(sink);
  }
}

void separator48k(benchmark::State& state) { separator(state, 48000, minute48k()); }
void separator44k(benchmark::State& state) { separator(state, 44100, minute44k()); }

// Interleaved repetitions and the fastest of each keep other work on a shared
// machine from deciding the ratio.
BENCHMARK(denoiserAlone)->Iterations(1)->Repetitions(4)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(false);
BENCHMARK(separator48k)->Iterations(1)->Repetitions(4)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(false);
BENCHMARK(separator44k)->Iterations(1)->Repetitions(4)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(false);

class FastestRecorder : public benchmark::ConsoleReporter {
public:
  std::map<std::string, double> fastest;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      const double t = run.real_accumulated_time / static_cast<double>(run.iterations);
      const std::string name = run.run_name.function_name;
      auto it = fastest.find(name);
      if (it == fastest.end() || t < it->second) fastest[name] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  minute48k();
  minute44k();
  // Repetitions of the three run in random interleaved order.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  FastestRecorder reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto& f = reporter.fastest;
  if (f.count("denoiserAlone") && f.count("separator48k") && f.count("separator44k")) {
    const double alone = f.at("denoiserAlone");
    const double r48 = f.at("separator48k") / alone;
    const double r44 = f.at("separator44k") / alone;
    std::printf("denoiser alone: %.3f s per minute of audio (%.1fx real time)\n", alone, 60.0 / alone);
    std::printf("ratio separator/denoiser at 48 kHz:   %.3f (target <= 1.10) %s\n", r48, r48 <= 1.10 ? "ok" : "OVER");
    std::printf("ratio separator/denoiser at 44.1 kHz: %.3f (target <= 1.25) %s\n", r44, r44 <= 1.25 ? "ok" : "OVER");
  }
  benchmark::Shutdown();
  return 0;
}
