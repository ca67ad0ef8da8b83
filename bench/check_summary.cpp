// What keeping a check's tally costs beside measuring the tick it tallies:
// CheckSummary::observe on the real snapshots, verdicts and judged issues of a
// minute of speech, against the analyser's work on the same 50 ms of audio.
// Prints the ratio it is judged by (target: the tally under 2 % of the
// analyser's tick).
#include "SpeechBench.hpp"
#include "core/checks/CheckSummary.hpp"
#include "core/diagnosis/Context.hpp"
#include "core/diagnosis/Diagnoser.hpp"
#include "core/measurement/Analyzer.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <span>
#include <vector>

namespace {

using namespace talvane;

constexpr std::size_t tickFrames = 2400; // 50 ms at 48 kHz

const DeviceFacts& device() {
    static const DeviceFacts value{"uid", "Desk Mic", Transport::usb, 48000, 1, false, true};
    return value;
}

// One engine result of a tick.
struct Result {
    Meters meters;
    Verdict verdict;
    std::set<Issue> judged;
};

// Every 10th tick of the minute as the engine hands it over.
const std::vector<Result>& results() {
    static const std::vector<Result> value = [] {
        const auto& audio = bench::minute48k();
        Analyzer analyzer(48000);
        Diagnoser diagnoser;
        Context context;
        context.device = device();
        std::vector<Result> out;
        double now = 0;
        for (std::size_t at = 0, tick = 0; at + tickFrames <= audio.size(); at += tickFrames, ++tick) {
            analyzer.process(std::span<const float>(audio.data() + at, tickFrames), 1);
            now += 0.05;
            Meters m = analyzer.snapshot();
            Verdict v = diagnoser.update(m, context, now);
            if (tick % 10 == 0) out.push_back({std::move(m), std::move(v), diagnoser.judged()});
        }
        return out;
    }();
    return value;
}

void AnalyserTick(benchmark::State& state) {
    const auto& audio = bench::minute48k();
    Analyzer analyzer(48000);
    std::size_t at = 0;
    for (auto _ : state) {
        if (at + tickFrames > audio.size()) at = 0;
        analyzer.process(std::span<const float>(audio.data() + at, tickFrames), 1);
        benchmark::DoNotOptimize(analyzer.snapshot());
        at += tickFrames;
    }
}

void SummaryObserve(benchmark::State& state) {
    const auto& feed = results();
    CheckSummary summary(false, false);
    std::size_t i = 0;
    double now = 0;
    for (auto _ : state) {
        const Result& r = feed[i];
        summary.observe(r.verdict, r.meters, &r.judged, &device(), true, now);
        benchmark::DoNotOptimize(summary);
        now += 0.05;
        i = i + 1 == feed.size() ? 0 : i + 1;
    }
}

} // namespace

BENCHMARK(AnalyserTick)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(SummaryObserve)->Unit(benchmark::kMicrosecond)->Repetitions(5);

int main(int argc, char** argv) {
    results(); // built before anything is timed
    const auto fastest = bench::runFastest(argc, argv);
    const auto analyser = fastest.find("AnalyserTick");
    const auto summary = fastest.find("SummaryObserve");
    if (analyser != fastest.end() && summary != fastest.end() && analyser->second > 0) {
        const double ratio = summary->second / analyser->second;
        std::printf("summary observe / analyser per tick: %.4f (target < 0.02) %s\n", ratio,
                    ratio < 0.02 ? "ok" : "OVER");
    }
    return 0;
}
