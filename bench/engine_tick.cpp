// What listening costs: the IO callback's copy into the capture ring, and the
// engine's 50 ms tick (drain, analyser with the voice separator, diagnoser,
// hand-over to the main thread) on mono 48 kHz speech, against the denoiser
// alone on the same audio. Printed as shares of real time: the tick should
// stay under 8 % of one core, the denoiser alone being about 4.5 %.
#include "Talvane/engine/AnalysisEngine.hpp"
#include "bench/SpeechBench.hpp"
#include "capture/RingBuffer.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "tests/support/InMemoryAudioHardware.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

using namespace talvane;

constexpr double rate = 48000;
constexpr std::size_t callbackFrames = 480;    // 10 ms, as the server delivers them
constexpr std::size_t tickFrames = 2400;       // 50 ms
constexpr double nominalDenoiserShare = 0.045; // RNNoise on one core of a quiet machine

// A minute of 10 ms callbacks into a one-second ring, drained every 50 ms.
void ioCallback(benchmark::State& state) {
    const auto& audio = bench::minute48k();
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
    Context context;
    context.device = DeviceFacts{"mic", "Mic", Transport::usb, rate, 1, false, true};
    context.hasAccess = true;
    auto engine = AnalysisEngine::make(
        context, [&](const Meters&, const Verdict&, const Verdict&, const std::set<Issue>&, bool) { ++results; }, {});
    engine->start();
    queue->sync([] {});

    const auto& audio = bench::minute48k();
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

BENCHMARK(ioCallback)->Iterations(1)->Repetitions(4)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(false);
BENCHMARK(engineTick)->Iterations(1)->Repetitions(4)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(false);
void denoiserAlone(benchmark::State& state) { bench::denoiserAlone(state); }

BENCHMARK(denoiserAlone)->Iterations(1)->Repetitions(4)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(false);

} // namespace

int main(int argc, char** argv) {
    talvane::bench::minute48k();
    const auto f = talvane::bench::runFastest(argc, argv);
    if (f.count("ioCallback") && f.count("engineTick") && f.count("denoiserAlone")) {
        // Each benchmark handles one minute of audio, so time / 60 s is its share of real time.
        const double io = f.at("ioCallback") / 60.0;
        const double tick = f.at("engineTick") / 60.0;
        const double alone = f.at("denoiserAlone") / 60.0;
        std::printf("IO callbacks: %.4f %% of real time (%.2f us per 10 ms callback)\n", 100 * io,
                    f.at("ioCallback") / 6000.0 * 1e6);
        // A loaded machine slows both alike; the ratio to the denoiser, scaled to
        // its cost on a quiet machine (4.5 %), is what the target is judged by.
        const double judged = tick / alone * nominalDenoiserShare;
        std::printf("engine tick, mono 48 kHz: %.2f %% of its 50 ms period as measured\n", 100 * tick);
        std::printf("denoiser alone: %.2f %% of real time; tick / denoiser = %.2f\n", 100 * alone, tick / alone);
        std::printf("engine tick at the denoiser's quiet-machine cost: %.2f %% (target < 8 %%) %s\n", 100 * judged,
                    judged < 0.08 ? "ok" : "OVER");
    }
    return 0;
}
