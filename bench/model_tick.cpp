// What the model costs on the main thread beside the analysis it drives: the
// 0.25 s tick (access poll, monitor policy, shown mics, monitor state, engine
// context) during a settled call, against the analyser's 50 ms tick on mono
// 48 kHz speech. Printed as a ratio, per tick (target: the model's tick under
// 1 % of the analyser's). One result's handling with the panel open (timeline,
// live values, part lines, verdict, bubble) is printed beside it.
#include "Talvane/app/AppModel.hpp"
#include "bench/SpeechBench.hpp"
#include "core/measurement/Analyzer.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "tests/support/InMemoryAudioHardware.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <span>

namespace {

using namespace talvane;

constexpr double rate = 48000;
constexpr std::size_t tickFrames = 2400; // 50 ms
constexpr int modelTicks = 2400;         // ten minutes of 0.25 s ticks

// A minute of speech through the analyser in 50 ms ticks, each ending with a snapshot.
void analyserTick(benchmark::State& state) {
    const auto& audio = bench::minute48k();
    for (auto _ : state) {
        Analyzer analyzer(rate);
        for (std::size_t i = 0; i + tickFrames <= audio.size(); i += tickFrames) {
            analyzer.process(std::span<const float>(audio.data() + i, tickFrames), 1);
            benchmark::DoNotOptimize(analyzer.snapshot());
        }
    }
}

// A model in a settled call on an in-memory microphone. Its queues run on
// clocks that stand still, so nothing fires on its own: the benchmark ticks.
struct CallModel {
    CallModel() {
        previous = hal::install(hw);
        hw->addDevice({.uid = "mic", .name = "Mic", .sampleRate = rate, .inputStreams = {1}});
        hw->setMicrophoneAuthorization(AuthorizationStatus::authorized);
        AnalysisEngine::replaceQueueForTesting(analysis);
        AppModel::Environment environment;
        environment.main = main;
        environment.clock = clock;
        environment.defaults = UserDefaults::inMemory();
        model = AppModel::make({}, std::move(environment));

        AudioWorld world;
        world.inputs = {DeviceFacts{"mic", "Mic", Transport::usb, rate, 1, false, true}};
        world.defaultInputUID = "mic";
        world.users = {InputUser{4242, "FakeCall", {"mic"}, {}}};
        model->worldChanged(world);
        clock->advance(4);
        model->tick();
        settle();
    }
    ~CallModel() {
        model->stopForExit();
        settle();
        model.reset();
        settle();
        AnalysisEngine::replaceQueueForTesting(nullptr);
        hal::install(previous);
    }
    void settle() {
        analysis->sync([] {});
        main->drain();
    }

    std::shared_ptr<hal::InMemoryAudioHardware> hw = std::make_shared<hal::InMemoryAudioHardware>();
    std::shared_ptr<hal::AudioHardware> previous;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(100);
    std::shared_ptr<DispatchQueue> analysis = DispatchQueue::serial("bench.analysis", std::make_shared<ManualClock>(0));
    std::shared_ptr<MainQueue> main = MainQueue::shared();
    std::shared_ptr<AppModel> model;
};

void modelTick(benchmark::State& state) {
    CallModel call;
    if (!call.model->engine()) state.SkipWithError("the model is not listening");
    for (auto _ : state) {
        for (int i = 0; i < modelTicks; ++i) {
            call.clock->advance(AppModel::tickSeconds);
            call.model->tick();
            // Each tick hands the engine its context on the analysis queue.
            if (i % 20 == 19) call.settle();
        }
        call.settle();
    }
}

// As many results as the model ticks above, with the panel open.
void resultHandling(benchmark::State& state) {
    CallModel call;
    call.model->setPanelVisible(true);
    const auto& audio = bench::minute48k();
    Analyzer analyzer(rate);
    std::vector<Meters> meters;
    for (std::size_t i = 0; i + tickFrames <= audio.size() && meters.size() < 200; i += tickFrames) {
        analyzer.process(std::span<const float>(audio.data() + i, tickFrames), 1);
        meters.push_back(analyzer.snapshot());
    }
    const auto run = call.model->engineRun();
    for (auto _ : state) {
        for (int i = 0; i < modelTicks; ++i) {
            call.clock->advance(Analyzer::tickSeconds);
            const Meters& m = meters[static_cast<std::size_t>(i) % meters.size()];
            call.model->engineResult(m, Verdict::idle(), Verdict::idle(), {}, true, run);
        }
    }
}

BENCHMARK(analyserTick)->Iterations(1)->Repetitions(4)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(false);
BENCHMARK(modelTick)->Iterations(1)->Repetitions(4)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(false);
BENCHMARK(resultHandling)->Iterations(1)->Repetitions(4)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(false);

} // namespace

int main(int argc, char** argv) {
    talvane::bench::minute48k();
    const auto f = talvane::bench::runFastest(argc, argv);
    if (f.count("analyserTick") && f.count("modelTick") && f.count("resultHandling")) {
        const double analyser = f.at("analyserTick") / (60.0 / 0.05);
        const double tick = f.at("modelTick") / modelTicks;
        const double result = f.at("resultHandling") / modelTicks;
        std::printf("analyser tick (50 ms of mono 48 kHz speech): %.1f us\n", analyser * 1e6);
        std::printf("model tick during a call: %.2f us = %.3f %% of the analyser's tick (target < 1 %%) %s\n",
                    tick * 1e6, 100 * tick / analyser, tick / analyser < 0.01 ? "ok" : "OVER");
        std::printf("one result handled with the panel open: %.2f us = %.2f %% of the analyser's tick\n", result * 1e6,
                    100 * result / analyser);
    }
    return 0;
}
