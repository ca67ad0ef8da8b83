// What diagnosing one tick costs beside measuring it: Diagnoser::update on the
// meters of a busy moment (many issues present, their texts built) against the
// analyser's work on the same 50 ms of audio. Prints the ratio it is judged by
// (target: the diagnoser at most 5 % of the analyser's tick).
#include "core/diagnosis/Diagnoser.hpp"

#include "core/diagnosis/Context.hpp"
#include "core/measurement/Analyzer.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <span>
#include <vector>

namespace {

using namespace talvane;

constexpr int rate = 48000;
constexpr int tickFrames = 2400; // 50 ms

// Ten seconds of loud noise: floor, voice gate and spectra all busy.
const std::vector<float>& noise() {
    // Built once on first call; the fixed seed 3 gives the same ten seconds in every run, 480000
    // samples or 200 ticks of 2400 before AnalyserTick wraps.
    static const std::vector<float> audio = [] {
        std::vector<float> out(static_cast<std::size_t>(rate) * 10);
        std::mt19937 rng(3);
        std::normal_distribution<float> n(0.0f, 0.05f);
        for (float& s : out) s = n(rng);
        return out;
    }();
    return audio;
}

// A moment where most judges answer and many issues are present.
Meters busyMeters() {
    // Fixed values chosen so that many judges have something to report; nothing here comes from
    // real audio.
    Meters m;
    m.recentVoiceSeconds = m.totalVoiceSeconds = 4;
    m.recentSureSeconds = m.totalSureSeconds = 3;
    m.floorDB = -30;
    m.activeLevelDB = -50;
    m.snrDB = 5;
    m.clipFrames = 8;
    m.clipSpanSeconds = 1;
    m.reverbSeconds = 0.6;
    m.clicksPerSecond = 3;
    m.sibilanceDB = -8;
    SpectrumView voice;
    // 48000 / 4096 is about 11.7 Hz per bin, so 2048 bins reach 24 kHz; from bin 700 (about 8.2
    // kHz) up, the level drops four orders of magnitude.
    voice.binWidth = 48000.0 / 4096;
    voice.bins.assign(2048, 1e-6f);
    for (std::size_t k = 700; k < voice.bins.size(); ++k) voice.bins[k] = 1e-10f;
    m.voiceSpectrum = voice;
    m.noiseSpectrum = voice;
    SpectrumView hum;
    // A finer grid, about 2.9 Hz per bin over the same 24 kHz, filled evenly.
    hum.binWidth = 48000.0 / 16384;
    hum.bins.assign(8192, 1e-9f);
    m.humSpectrum = hum;
    std::map<SoundKind, int> counts;
    // Every kind gets a zero entry first, so the map holds each key and only typing and voices
    // count.
    for (SoundKind kind : SoundKinds::allCases) counts[kind] = 0;
    counts[SoundKind::typing] = 4;
    counts[SoundKind::voices] = 3;
    m.soundCounts = counts;
    return m;
}

Context busyContext() {
    Context c;
    c.device = DeviceFacts{"uid", "Desk Mic", Transport::bluetooth, 16000, 1, true, true};
    c.callMic = CallMicMismatch{"CallApp", "Laptop Mic", c.device};
    c.otherInputs = {DeviceFacts{"int", "Laptop Mic", Transport::builtIn, 48000, 1, false, true}};
    return c;
}

// Seconds per iteration, written by Ratio as runs are reported; both stay 0 when a benchmark is
// filtered out, and main then prints no ratio.
double analyserTick = 0;
double diagnoserTick = 0;

void AnalyserTick(benchmark::State& state) {
    Analyzer analyzer(rate);
    const auto& audio = noise();
    std::size_t at = 0;
    for (auto _ : state) {
        // Wraps before reading past the end: after the tick at 477600, the next would start at
        // 480000, so it restarts at 0.
        if (at + tickFrames > audio.size()) at = 0;
        analyzer.process(std::span<const float>(audio.data() + at, tickFrames), 1);
        benchmark::DoNotOptimize(analyzer.snapshot());
        at += tickFrames;
    }
    // Iterations marked as a rate and then inverted show as time per tick in the console.
    state.counters["perTick"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void DiagnoserTick(benchmark::State& state) {
    const Meters meters = busyMeters();
    const Context context = busyContext();
    Diagnoser diagnoser;
    double now = 0;
    for (auto _ : state) {
        // The same meters every call, with time moving 50 ms per call, so the diagnoser sees a
        // steady stream of ticks whatever the wall clock does.
        benchmark::DoNotOptimize(diagnoser.update(meters, context, now));
        now += 0.05;
    }
    state.counters["perTick"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Wraps another reporter, forwarding context, runs and finalize to it, and on the way records each
// tick time into the globals main compares.
class Ratio : public benchmark::BenchmarkReporter {
public:
    explicit Ratio(benchmark::BenchmarkReporter* inner) : inner_(inner) {}
    bool ReportContext(const Context& context) override { return inner_->ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            // Both benchmarks share one unit, so whatever scale this value carries cancels in the
            // ratio.
            const double seconds = run.GetAdjustedRealTime() / 1e9; // ns per iteration
            // A prefix match also catches suffixed run names; the last matching run reported wins.
            if (run.benchmark_name().find("AnalyserTick") == 0) analyserTick = seconds;
            if (run.benchmark_name().find("DiagnoserTick") == 0) diagnoserTick = seconds;
        }
        inner_->ReportRuns(runs);
    }
    void Finalize() override { inner_->Finalize(); }

private:
    benchmark::BenchmarkReporter* inner_;
};

} // namespace

BENCHMARK(AnalyserTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(DiagnoserTick)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter console;
    Ratio reporter(&console);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Both must be set, so that the ratio does not divide by zero.
    if (analyserTick > 0 && diagnoserTick > 0) {
        const double ratio = diagnoserTick / analyserTick;
        std::printf("diagnoser / analyser per tick: %.4f (target <= 0.05) %s\n", ratio, ratio <= 0.05 ? "ok" : "OVER");
    }
    return 0;
}
