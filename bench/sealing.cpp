// Sealing a recording into AAC: the encoder's time as a share of the audio's
// length. The target is under 0.05 (an hour of 48 kHz mono sealed in under
// three minutes on one core); the counters are that share, measured on the
// thread's CPU clock and on the wall clock.

#include "platform/audiofiles/AacFile.hpp"
#include "platform/audiofiles/AudioFileWriter.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace talvane;

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A voice-like signal: a wandering tone with harmonics over a little noise, so
// the encoder has real work (silence would flatter it).
void writeRecording(const std::string& path, int seconds) {
    auto made = AudioFileWriter::create(path, AudioFileWriter::Container::caf, 48000);
    if (!made.writer) std::abort();
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    std::vector<float> second(48000);
    double phase = 0;
    for (int s = 0; s < seconds; ++s) {
        for (std::size_t i = 0; i < second.size(); ++i) {
            const double t = s + double(i) / 48000.0;
            phase += 2 * M_PI * (150 + 60 * std::sin(t * 1.3)) / 48000.0;
            second[i] =
                float(0.3 * std::sin(phase) + 0.1 * std::sin(3 * phase) + 0.05 * std::sin(7 * phase)) + noise(random);
        }
        if (made.writer->write(second)) std::abort();
    }
    if (made.writer->close()) std::abort();
}

void BM_SealShareOfAudioLength(benchmark::State& state) {
    const int seconds = static_cast<int>(state.range(0));
    const auto dir = std::filesystem::temp_directory_path() / ("talvane-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string source = (dir / "take.caf").string();
    const std::string sealed = (dir / "take.m4a").string();
    writeRecording(source, seconds);

    double cpu = 0, wall = 0;
    int runs = 0;
    for (auto _ : state) {
        const auto w0 = std::chrono::steady_clock::now();
        const double c0 = threadSeconds();
        const auto encoded = AacFile::encode(source, sealed);
        cpu += threadSeconds() - c0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        ++runs;
        if (!encoded.seconds) state.SkipWithError(encoded.error.c_str());
        std::filesystem::remove(sealed);
    }
    state.counters["cpu_share_of_audio"] = cpu / runs / seconds;
    state.counters["wall_share_of_audio"] = wall / runs / seconds;
    std::filesystem::remove_all(dir);
}

BENCHMARK(BM_SealShareOfAudioLength)->Arg(60)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
