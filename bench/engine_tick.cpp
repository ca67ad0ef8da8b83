// What listening costs: the IO callback's copy into the capture ring, and the
// engine's 50 ms tick (drain, analyser with the voice separator, diagnoser,
// hand-over to the main thread) on mono 48 kHz speech, against the denoiser
// alone on the same audio. Printed as shares of real time: the tick should
// stay under 8 % of one core, the denoiser alone being about 4.5 %.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Talvane/AnalysisEngine.hpp"
#include "capture/RingBuffer.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/hal/InMemoryAudioHardware.hpp"
#include "rnnoise.h"

namespace {

using namespace talvane;

constexpr double rate = 48000;
constexpr std::size_t callbackFrames = 480;  // 10 ms, as the server delivers them
constexpr std::size_t tickFrames = 2400;     // 50 ms

// One minute at 48 kHz: the speech sample over and over, with a little room noise.
const std::vector<float>& minute() {
  static const std::vector<float> audio = [] {
    SF_INFO info{};
    SNDFILE* f = sf_open(TALVANE_TEST_DATA "/speech.flac", SFM_READ, &info);
    if (!f) {
      std::fprintf(stderr, "cannot read the speech sample\n");
      std::exit(1);
    }
    std::vector<float> speech(static_cast<std::size_t>(info.frames));
    sf_readf_float(f, speech.data(), info.frames);
    sf_close(f);
    std::vector<float> out(48000 * 60);
    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 0.002f);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = speech[i % speech.size()] + noise(rng);
    return out;
  }();
  return audio;
}

// A minute of 10 ms callbacks into a one-second ring, drained every 50 ms.
void ioCallback(benchmark::State& state) {
  const auto& audio = minute();
  RingBuffer ring(static_cast<std::int64_t>(rate), 1);
  std::vector<float> drained;
  drained.reserve(static_cast<std::size_t>(rate));
  for (auto _ : state) {
    for (std::size_t i = 0; i + callbackFrames <= audio.size(); i += callbackFrames) {
      hal::AudioBuffer buffer{1, static_cast<std::uint32_t>(callbackFrames * sizeof(float)),
                              const_cast<float*>(audio.data() + i)};
      ring.write(hal::AudioBufferList{1, &buffer});
      if ((i / callbackFrames) % 5 == 4) ring.drain(drained);
    }
    benchmark::DoNotOptimize(drained.data());
  }
}

// A minute of ticks of one engine on an in-memory microphone: each tick gets
// five callbacks' worth of samples, as the timer would find them.
void engineTick(benchmark::State& state) {
  auto hw = std::make_shared<hal::InMemoryAudioHardware>();
  auto previous = hal::install(hw);
  const hal::ObjectID mic = hw->addDevice({.uid = "mic", .name = "Mic", .sampleRate = rate, .inputStreams = {1}});
  // A clock that stands still keeps the engine's own timer from firing: the
  // benchmark runs the ticks itself.
  auto queue = DispatchQueue::serial("bench.analysis", std::make_shared<ManualClock>(0));
  AnalysisEngine::replaceQueueForTesting(queue);
  auto main = MainQueue::shared();
  std::size_t results = 0;
  auto engine = AnalysisEngine::make(
      Context{.device = DeviceFacts{"mic", "Mic", Transport::usb, rate, 1, false, true}, .hasAccess = true},
      [&](const Meters&, const Verdict&, const Verdict&, const std::set<Issue>&) { ++results; }, {});
  engine->start();
  queue->sync([] {});

  const auto& audio = minute();
  for (auto _ : state) {
    for (std::size_t i = 0; i + tickFrames <= audio.size(); i += tickFrames) {
      for (std::size_t k = 0; k < tickFrames; k += callbackFrames) {
        hal::AudioBuffer buffer{1, static_cast<std::uint32_t>(callbackFrames * sizeof(float)),
                                const_cast<float*>(audio.data() + i + k)};
        hal::AudioBufferList input{1, &buffer}, output{};
        hw->deliver(mic, input, output);
      }
      engine->tick();
      main->drain();
    }
  }
  benchmark::DoNotOptimize(results);
  engine->stop();
  queue->sync([] {});
  engine.reset();
  AnalysisEngine::replaceQueueForTesting(nullptr);
  hal::install(previous);
}

void denoiserAlone(benchmark::State& state) {
  const auto& audio = minute();
  std::vector<float> in(480), out(480);
  for (auto _ : state) {
    DenoiseState* st = rnnoise_create(nullptr);
    float sink = 0;
    for (std::size_t i = 0; i + 480 <= audio.size(); i += 480) {
      for (std::size_t j = 0; j < 480; ++j) in[j] = audio[i + j] * 32768.0f;
      sink += rnnoise_process_frame(st, out.data(), in.data());
    }
    rnnoise_destroy(st);
    benchmark::DoNotOptimize(sink);
  }
}

// Interleaved repetitions and the fastest of each keep other work on a shared
// machine from deciding the shares.
BENCHMARK(ioCallback)->Iterations(1)->Repetitions(4)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(false);
BENCHMARK(engineTick)->Iterations(1)->Repetitions(4)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(false);
BENCHMARK(denoiserAlone)->Iterations(1)->Repetitions(4)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(false);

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
  minute();
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  FastestRecorder reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto& f = reporter.fastest;
  if (f.count("ioCallback") && f.count("engineTick") && f.count("denoiserAlone")) {
    // Each benchmark handles one minute of audio, so time / 60 s is its share of real time.
    const double io = f.at("ioCallback") / 60.0;
    const double tick = f.at("engineTick") / 60.0;
    const double alone = f.at("denoiserAlone") / 60.0;
    std::printf("IO callbacks: %.4f %% of real time (%.2f us per 10 ms callback)\n", 100 * io,
                f.at("ioCallback") / 6000.0 * 1e6);
    std::printf("engine tick, mono 48 kHz: %.2f %% of its 50 ms period (target < 8 %%) %s\n", 100 * tick,
                tick < 0.08 ? "ok" : "OVER");
    std::printf("denoiser alone: %.2f %% of real time; tick / denoiser = %.2f\n", 100 * alone, tick / alone);
  }
  benchmark::Shutdown();
  return 0;
}
