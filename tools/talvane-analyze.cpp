// talvane-analyze [--meters] FILE: runs the analyser and the diagnoser over an
// audio file in 50 ms chunks, as the engine does with the microphone, and
// prints a "verdict" line, as the report file writes it, whenever the verdict's
// level, top issue or other issues change; with --meters also one JSON line of
// meters per tick. A developer tool for looking at what the measurements and
// the diagnosis make of a recording.
#include "Talvane/VerdictLines.hpp"
#include "core/diagnosis/Context.hpp"
#include "core/diagnosis/Diagnoser.hpp"
#include "core/measurement/Analyzer.hpp"
#include "core/measurement/Meters.hpp"
#include "platform/json/JsonWriter.hpp"

#include <sndfile.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using talvane::Analyzer;
using talvane::Meters;

// A level as the shortest decimal that reads back as the same float, so that
// -23.1f shows as -23.1 rather than as the digits of its binary double; null
// when missing or not finite.
nlohmann::json level(std::optional<float> value) {
    if (!value || !std::isfinite(*value)) return nullptr;
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, *value);
    double shown = 0;
    std::from_chars(buffer, written.ptr, shown);
    return shown;
}

// Seconds are sums of 0.02 s frames: nine digits show them without the binary noise.
nlohmann::json seconds(std::optional<double> value) {
    if (!value || !std::isfinite(*value)) return nullptr;
    char buffer[32];
    const int length = std::snprintf(buffer, sizeof buffer, "%.9g", *value);
    double shown = 0;
    std::from_chars(buffer, buffer + length, shown);
    return shown;
}

std::optional<std::string> meterLine(double t, const Meters& m) {
    return talvane::JsonWriter::write({
        {"t", seconds(t)},
        {"levelDB", level(m.levelDB)},
        {"peakDB", level(m.peakDB)},
        {"isVoice", m.isVoice},
        {"floorDB", level(m.floorDB)},
        {"pauseNoiseDB", level(m.pauseNoiseDB)},
        {"activeLevelDB", level(m.activeLevelDB)},
        {"snrDB", level(m.snrDB)},
        {"recentVoiceSeconds", seconds(m.recentVoiceSeconds)},
        {"totalVoiceSeconds", seconds(m.totalVoiceSeconds)},
        {"totalSureSeconds", seconds(m.totalSureSeconds)},
        {"clipFrames", m.clipFrames},
        {"reverbSeconds", seconds(m.reverbSeconds)},
        {"clicksPerSecond", seconds(m.clicksPerSecond)},
        {"channel", m.channel},
    });
}

int usage() {
    std::fputs("usage: talvane-analyze [--meters] FILE\n"
               "Prints a verdict line of an audio file (WAV, FLAC, ...) whenever the verdict changes,\n"
               "as JSON lines; with --meters also the meters of every 50 ms tick.\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    bool meters = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--meters" && !meters)
            meters = true;
        else if (!path && !arg.empty() && arg.front() != '-')
            path = argv[i];
        else
            return usage();
    }
    if (!path) return usage();

    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (!file) {
        std::fprintf(stderr, "talvane-analyze: cannot read %s: %s\n", path, sf_strerror(nullptr));
        return 2;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        std::fprintf(stderr, "talvane-analyze: cannot read %s: no audio in it\n", path);
        sf_close(file);
        return 2;
    }

    Analyzer analyzer(info.samplerate);
    // The file stands for a built-in microphone we may listen to.
    talvane::Context context;
    context.device = talvane::DeviceFacts{
        "test-mic", "Test Mic", talvane::Transport::builtIn, static_cast<double>(info.samplerate), info.channels,
        false,      true};
    context.hasAccess = true;
    talvane::Diagnoser diagnoser;
    talvane::VerdictLines verdicts;
    // The engine hands the analyser what arrived in each 50 ms tick.
    const auto chunk = static_cast<sf_count_t>(std::max(1.0, std::round(info.samplerate * Analyzer::tickSeconds)));
    std::vector<float> samples(static_cast<std::size_t>(chunk * info.channels));
    long tick = 0;
    for (;;) {
        const sf_count_t frames = sf_readf_float(file, samples.data(), chunk);
        if (frames <= 0) break;
        analyzer.process(std::span<const float>(samples.data(), static_cast<std::size_t>(frames * info.channels)),
                         info.channels);
        tick += 1;
        // The diagnoser's clock is the stream's own: seconds of audio analysed.
        const double t = static_cast<double>(tick) * Analyzer::tickSeconds;
        const Meters snapshot = analyzer.snapshot();
        if (meters)
            if (const auto line = meterLine(t, snapshot)) std::puts(line->c_str());
        if (const auto line = verdicts.line(diagnoser.update(snapshot, context, t), snapshot, t))
            std::puts(line->c_str());
    }
    const int error = sf_error(file);
    if (error != SF_ERR_NO_ERROR) {
        std::fprintf(stderr, "talvane-analyze: error reading %s: %s\n", path, sf_error_number(error));
        sf_close(file);
        return 2;
    }
    sf_close(file);
    return 0;
}
