// What our build of the denoiser costs, and what the analysis built on it
// costs, beside the same RNNoise module built the plain way (the wasm2c
// runtime's defaults), all measured in one run:
//   our denoiser / plain denoiser, taking turns on each second
//   of one minute of speech                                   target <= 1.05
//   analyser / plain denoiser, the same minute in 50 ms ticks  target <= 1.10
//   talvane-analyze on a 60 s file / a process that decodes
//   the same file and runs the plain denoiser over it          target <= 1.15
// Everything is timed in CPU seconds, which other work on a busy machine
// disturbs less than the clock; the two processes by what the system charges
// them from exec to exit.
#include "bench/SpeechBench.hpp"
#include "core/measurement/Analyzer.hpp"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <span>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using talvane::Analyzer;
using talvane::bench::DenoiserCalls;
using talvane::bench::minute48k;

constexpr std::string_view plainProcessFlag = "--plain-process";

// The plain build, loaded privately so that its symbols stay apart from ours.
const DenoiserCalls& plainCalls() {
    static const DenoiserCalls calls = [] {
        void* library = dlopen(TALVANE_RNNOISE_PLAIN, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            std::fprintf(stderr, "cannot load the plain denoiser: %s\n", dlerror());
            std::exit(1);
        }
        DenoiserCalls c;
        c.create = reinterpret_cast<decltype(c.create)>(dlsym(library, "rnnoise_create"));
        c.process = reinterpret_cast<decltype(c.process)>(dlsym(library, "rnnoise_process_frame"));
        c.destroy = reinterpret_cast<decltype(c.destroy)>(dlsym(library, "rnnoise_destroy"));
        if (!c.create || !c.process || !c.destroy) {
            std::fprintf(stderr, "the plain denoiser lacks the C interface\n");
            std::exit(1);
        }
        if (c.create == &rnnoise_create) {
            std::fprintf(stderr, "the plain denoiser resolved to our own build\n");
            std::exit(1);
        }
        return c;
    }();
    return calls;
}

// The yardstick process: decodes the file and runs the plain denoiser over its
// first channel, as a program using RNNoise alone would.
int plainProcess(const char* path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 2;
    }
    const DenoiserCalls& calls = plainCalls();
    DenoiseState* st = calls.create(nullptr);
    std::vector<float> samples(static_cast<std::size_t>(480 * info.channels));
    std::vector<float> in(480), out(480);
    double sum = 0;
    std::size_t blocks = 0;
    while (sf_readf_float(file, samples.data(), 480) == 480) {
        ++blocks;
        for (std::size_t j = 0; j < 480; ++j) in[j] = samples[j * static_cast<std::size_t>(info.channels)] * 32768.0f;
        sum += calls.process(st, out.data(), in.data());
    }
    calls.destroy(st);
    sf_close(file);
    std::printf("mean voice probability %.3f\n", blocks ? sum / static_cast<double>(blocks) : 0.0);
    return 0;
}

// The minute as a 16-bit WAV file, in a folder of its own that goes at exit.
const std::string& minuteFile() {
    static const std::string path = [] {
        std::string folder = (std::filesystem::temp_directory_path() / "talvane-bench-XXXXXX").string();
        if (!mkdtemp(folder.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        std::string file = folder + "/minute.wav";
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
        if (!f) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            std::exit(1);
        }
        sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        const auto& audio = minute48k();
        sf_writef_float(f, audio.data(), static_cast<sf_count_t>(audio.size()));
        sf_close(f);
        static const std::string remove = folder;
        std::atexit([] { std::filesystem::remove_all(remove); });
        return file;
    }();
    return path;
}

// Runs a program with its output discarded; the CPU seconds it used, or a
// negative number when it failed.
double processSeconds(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void timeProcess(benchmark::State& state, const std::vector<std::string>& args) {
    for (auto _ : state) {
        const double seconds = processSeconds(args);
        if (seconds < 0) {
            state.SkipWithError(("failed: " + args[0]).c_str());
            break;
        }
        state.SetIterationTime(seconds);
    }
}

std::string self() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

void plainDenoiser(benchmark::State& state) { talvane::bench::denoiserAlone(state, plainCalls()); }

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Each second of the minute, over all passes, at its fastest through either build.
std::vector<double> oursFastest, plainFastest;

// Our denoiser and the plain one take turns on each second of the same minute,
// each second timed on its own. The same second does the same work in every
// pass, so its fastest time is its cost with the least disturbance; pairing the
// two builds this closely keeps the load of a busy machine out of their ratio.
void pairedDenoisers(benchmark::State& state) {
    const auto& audio = minute48k();
    const std::size_t second = 48000;
    const std::size_t seconds = audio.size() / second;
    oursFastest.resize(seconds, 1e300);
    plainFastest.resize(seconds, 1e300);
    const DenoiserCalls ours{};
    const DenoiserCalls& plain = plainCalls();
    std::vector<float> in(480), out(480);
    for (auto _ : state) {
        DenoiseState* ourState = ours.create(nullptr);
        DenoiseState* plainState = plain.create(nullptr);
        float sink = 0;
        auto run = [&](const DenoiserCalls& calls, DenoiseState* st, std::size_t k) {
            const double start = threadSeconds();
            for (std::size_t i = k * second; i + 480 <= (k + 1) * second; i += 480) {
                for (std::size_t j = 0; j < 480; ++j) in[j] = audio[i + j] * 32768.0f;
                sink += calls.process(st, out.data(), in.data());
            }
            return threadSeconds() - start;
        };
        for (std::size_t k = 0; k < seconds; ++k) {
            // Alternate which goes first, so that neither always finds the caches as the other left them.
            const bool oursFirst = k % 2 == 0;
            const double first = oursFirst ? run(ours, ourState, k) : run(plain, plainState, k);
            const double then = oursFirst ? run(plain, plainState, k) : run(ours, ourState, k);
            oursFastest[k] = std::min(oursFastest[k], oursFirst ? first : then);
            plainFastest[k] = std::min(plainFastest[k], oursFirst ? then : first);
        }
        ours.destroy(ourState);
        plain.destroy(plainState);
        benchmark::DoNotOptimize(sink);
    }
}

void analyzer(benchmark::State& state) {
    const auto& audio = minute48k();
    const std::size_t tick = 2400; // 50 ms, as the engine hands it over
    for (auto _ : state) {
        Analyzer a(48000);
        for (std::size_t at = 0; at + tick <= audio.size(); at += tick) {
            a.process(std::span<const float>(audio).subspan(at, tick), 1);
            benchmark::DoNotOptimize(a.snapshot());
        }
    }
}

void plainProcessRun(benchmark::State& state) {
    timeProcess(state, {self(), std::string(plainProcessFlag), minuteFile()});
}
void analyzeProcessRun(benchmark::State& state) { timeProcess(state, {TALVANE_ANALYZE, minuteFile()}); }

// Interleaved repetitions and the fastest of each keep other work on a shared
// machine from deciding the ratios.
BENCHMARK(plainDenoiser)->Iterations(1)->Repetitions(7)->Unit(benchmark::kMillisecond);
BENCHMARK(pairedDenoisers)->Iterations(1)->Repetitions(7)->Unit(benchmark::kMillisecond);
BENCHMARK(analyzer)->Iterations(1)->Repetitions(7)->Unit(benchmark::kMillisecond);
BENCHMARK(plainProcessRun)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(analyzeProcessRun)->Iterations(1)->Repetitions(7)->UseManualTime()->Unit(benchmark::kMillisecond);

void report(const char* what, double r, double target) {
    std::printf("%-44s %.3f (target <= %.2f) %s\n", what, r, target, r <= target ? "ok" : "OVER");
}

void ratio(const std::map<std::string, double>& fastest, const char* what, const char* over, const char* base,
           double target) {
    if (fastest.count(over) && fastest.count(base)) report(what, fastest.at(over) / fastest.at(base), target);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && argv[1] == plainProcessFlag) return plainProcess(argv[2]);
    minute48k();
    minuteFile();
    plainCalls();
    const auto f = talvane::bench::runFastest(argc, argv, true);
    if (!oursFastest.empty()) {
        double ours = 0, plain = 0;
        for (std::size_t k = 0; k < oursFastest.size(); ++k) {
            ours += oursFastest[k];
            plain += plainFastest[k];
        }
        report("our denoiser / plain denoiser, paired:", ours / plain, 1.05);
    }
    ratio(f, "analyser / plain denoiser:", "analyzer", "plainDenoiser", 1.10);
    ratio(f, "talvane-analyze / plain denoiser, processes:", "analyzeProcessRun", "plainProcessRun", 1.15);
    return 0;
}
