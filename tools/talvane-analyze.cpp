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

class Line {
public:
    Line& field(const char* key, double value, bool isFloat = false) {
        key_(key);
        if (!std::isfinite(value)) {
            text_ += "null";
            return *this;
        }
        char buffer[32];
        if (isFloat) {
            // The shortest text that reads back as the same float.
            auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value));
            text_.append(buffer, r.ptr);
        } else {
            // Seconds are sums of 0.02 s frames: nine digits show them without the binary noise.
            std::snprintf(buffer, sizeof buffer, "%.9g", value);
            text_ += buffer;
        }
        return *this;
    }
    Line& level(const char* key, float value) { return field(key, value, true); }
    Line& level(const char* key, std::optional<float> value) {
        if (!value) return null(key);
        return field(key, *value, true);
    }
    Line& seconds(const char* key, std::optional<double> value) {
        if (!value) return null(key);
        return field(key, *value);
    }
    Line& flag(const char* key, bool value) {
        key_(key);
        text_ += value ? "true" : "false";
        return *this;
    }
    Line& null(const char* key) {
        key_(key);
        text_ += "null";
        return *this;
    }
    std::string text() const { return text_ + "}"; }

private:
    void key_(const char* key) {
        text_ += text_.size() > 1 ? ",\"" : "\"";
        text_ += key;
        text_ += "\":";
    }
    std::string text_ = "{";
};

std::string meterLine(double t, const Meters& m) {
    return Line()
        .seconds("t", t)
        .level("levelDB", m.levelDB)
        .level("peakDB", m.peakDB)
        .flag("isVoice", m.isVoice)
        .level("floorDB", m.floorDB)
        .level("pauseNoiseDB", m.pauseNoiseDB)
        .level("activeLevelDB", m.activeLevelDB)
        .level("snrDB", m.snrDB)
        .seconds("recentVoiceSeconds", m.recentVoiceSeconds)
        .seconds("totalVoiceSeconds", m.totalVoiceSeconds)
        .seconds("totalSureSeconds", m.totalSureSeconds)
        .field("clipFrames", m.clipFrames)
        .seconds("reverbSeconds", m.reverbSeconds)
        .seconds("clicksPerSecond", m.clicksPerSecond)
        .field("channel", m.channel)
        .text();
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
        if (meters) std::puts(meterLine(t, snapshot).c_str());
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
