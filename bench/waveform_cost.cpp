// What the live waveform costs beside the analyser it draws: one 50 ms tick of
// the analyser on a minute of speech, against taking one new timeline column
// into the waveform (smoothing, painting the finished span into the tiles and
// the blooms, the slide) and against repainting the whole 520 x 129-point view
// at scale 2 (a full redraw of the strip and the view drawn into a bitmap).
// The view is drawn as the panel draws it, as a child: without a window
// background of its own.
// Printed as shares of the analyser's tick, in one run: the column should stay
// under 10 %, the whole repaint under 25 %. Qt's raster engine hands fills of
// many spans to its own thread pool; the main thread's share of that hand-over
// is counted here, the pool's threads are not.
#include "Talvane/engine/LiveMeters.hpp"
#include "Talvane/views/StreamSelfCheck.hpp"
#include "Talvane/views/WaveformView.hpp"
#include "bench/SpeechBench.hpp"
#include "core/measurement/Analyzer.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <QApplication>
#include <QImage>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <span>

namespace {

using namespace talvane;

constexpr std::size_t tickFrames = 2400; // 50 ms at 48 kHz
constexpr int ticks = 1200;              // a minute
constexpr int repaints = 100;

void analyzerTick(benchmark::State& state) {
    const auto& audio = bench::minute48k();
    for (auto _ : state) {
        Analyzer analyzer(48000);
        for (std::size_t at = 0; at + tickFrames <= audio.size(); at += tickFrames) {
            analyzer.process(std::span<const float>(audio).subspan(at, tickFrames), 1);
            benchmark::DoNotOptimize(analyzer.snapshot());
        }
    }
}

// A minute of columns, each taken in by the view's tracked refresh as the
// application runs it (from the main queue after the timeline changed).
void waveformTick(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        LiveMeters live(Meters(), Timeline(), {});
        WaveformView view(live);
        view.resize(520, 129);
        view.refresh();
        auto main = MainQueue::shared();
        main->drain();
        state.ResumeTiming();
        for (int i = 0; i < ticks; ++i) {
            live.append(StreamSelfCheck::tick(i));
            main->drain();
        }
        benchmark::DoNotOptimize(view.drawn());
    }
}

void wholeRepaint(benchmark::State& state) {
    LiveMeters live(Meters(), Timeline(), {});
    for (int i = 0; i < 150; ++i) live.append(StreamSelfCheck::tick(i));
    WaveformView view(live);
    view.resize(520, 129);
    QImage image(1040, 258, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    for (auto _ : state) {
        for (int i = 0; i < repaints; ++i) {
            view.redrawAll(live.timeline.peek());
            view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        }
        benchmark::DoNotOptimize(image.constBits());
    }
    MainQueue::shared()->drain();
}

// The whole repaint's two halves: painting the strip and drawing the view.
void redrawOnly(benchmark::State& state) {
    LiveMeters live(Meters(), Timeline(), {});
    for (int i = 0; i < 150; ++i) live.append(StreamSelfCheck::tick(i));
    WaveformView view(live);
    view.resize(520, 129);
    for (auto _ : state) {
        for (int i = 0; i < repaints; ++i) view.redrawAll(live.timeline.peek());
    }
    MainQueue::shared()->drain();
}
void renderOnly(benchmark::State& state) {
    LiveMeters live(Meters(), Timeline(), {});
    for (int i = 0; i < 150; ++i) live.append(StreamSelfCheck::tick(i));
    WaveformView view(live);
    view.resize(520, 129);
    QImage image(1040, 258, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    view.redrawAll(live.timeline.peek());
    for (auto _ : state) {
        for (int i = 0; i < repaints; ++i) view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(image.constBits());
    }
    MainQueue::shared()->drain();
}
BENCHMARK(redrawOnly)->Iterations(1)->Repetitions(4)->Unit(benchmark::kMillisecond);
BENCHMARK(renderOnly)->Iterations(1)->Repetitions(4)->Unit(benchmark::kMillisecond);
BENCHMARK(analyzerTick)->Iterations(1)->Repetitions(4)->Unit(benchmark::kMillisecond);
BENCHMARK(waveformTick)->Iterations(1)->Repetitions(4)->Unit(benchmark::kMillisecond);
BENCHMARK(wholeRepaint)->Iterations(1)->Repetitions(4)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    bench::minute48k();
    const auto f = bench::runFastest(argc, argv, true);
    if (f.count("analyzerTick") && f.count("waveformTick") && f.count("wholeRepaint")) {
        const double analyzerPerTick = f.at("analyzerTick") / ticks;
        const double column = f.at("waveformTick") / ticks / analyzerPerTick;
        const double whole = f.at("wholeRepaint") / repaints / analyzerPerTick;
        std::printf("analyser tick: %.1f us\n", analyzerPerTick * 1e6);
        std::printf("waveform column: %.1f us, %.1f %% of the analyser's tick (target < 10 %%) %s\n",
                    f.at("waveformTick") / ticks * 1e6, 100 * column, column < 0.10 ? "ok" : "OVER");
        std::printf("whole repaint at scale 2: %.1f us, %.1f %% of the analyser's tick (target < 25 %%) %s\n",
                    f.at("wholeRepaint") / repaints * 1e6, 100 * whole, whole < 0.25 ? "ok" : "OVER");
        if (f.count("redrawOnly") && f.count("renderOnly"))
            std::printf("  of which the strip %.1f %%, the view drawn %.1f %%\n",
                        100 * f.at("redrawOnly") / repaints / analyzerPerTick,
                        100 * f.at("renderOnly") / repaints / analyzerPerTick);
    }
    return 0;
}
