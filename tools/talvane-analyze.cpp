// talvane-analyze [--meters] [--summary] FILE: runs the analyser and the
// diagnoser over an audio file in 50 ms chunks, as the engine does with the
// microphone, and prints a "verdict" line, as the report file writes it,
// whenever the verdict's level, top issue or other issues change; with --meters
// also one JSON line of meters per tick; with --summary, at the end, one
// "summary" line of the whole file taken as a check: medians, findings, score,
// check rows and part ratings. A developer tool for looking at what the
// measurements and the diagnosis make of a recording.
#include "Talvane/VerdictLines.hpp"
#include "core/checks/CheckSummary.hpp"
#include "core/diagnosis/CallScore.hpp"
#include "core/diagnosis/CheckRow.hpp"
#include "core/diagnosis/Context.hpp"
#include "core/diagnosis/Diagnoser.hpp"
#include "core/diagnosis/Parts.hpp"
#include "core/measurement/Analyzer.hpp"
#include "core/measurement/Meters.hpp"
#include "platform/json/JsonFloat.hpp"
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
    return talvane::JsonFloat::value(*value);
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

// The file taken as one check: what counts over all of it, what it scores and how its parts rate.
std::optional<std::string> summaryLine(const talvane::CheckSummary& summary, const Meters& last,
                                       const talvane::DeviceFacts& device) {
    using nlohmann::json;
    using talvane::VerdictLines;
    const auto findings = summary.findings();
    json found = json::array();
    for (const auto& f : findings)
        found.push_back(
            {{"issue", std::string(talvane::name(f.issue))}, {"level", std::string(talvane::name(f.level))}});
    const auto result = summary.result();
    const char* resultName = result.kind == talvane::CheckSummary::Result::Kind::issue  ? "issue"
                             : result.kind == talvane::CheckSummary::Result::Kind::good ? "good"
                                                                                        : "noSpeech";
    json rows = json::array();
    for (const auto& row : talvane::Checks::rows(last, findings))
        rows.push_back({{"name", row.name}, {"value", row.value}, {"status", std::string(talvane::name(row.status))}});
    json parts = json::array();
    for (const auto& rating :
         talvane::Parts::rate(summary.verdict(std::nullopt), talvane::PartMeasures::of(summary, device), device))
        parts.push_back(rating.stored().toJSON());
    const auto score = talvane::CallScore::compute(summary, device);
    const auto reverb = summary.reverbSeconds();
    const auto band = summary.band();
    return talvane::JsonWriter::write({
        {"event", "summary"},
        {"level", VerdictLines::measurement(summary.levelDB())},
        {"floor", VerdictLines::measurement(summary.floorDB())},
        {"snr", VerdictLines::measurement(summary.snrDB())},
        {"reverb",
         VerdictLines::measurement(reverb ? std::optional<float>(static_cast<float>(*reverb)) : std::nullopt)},
        {"band", band ? json(std::string(talvane::name(*band))) : json()},
        {"heardSpeech", summary.heardSpeech()},
        {"findings", found},
        {"result", resultName},
        {"score", score ? score->toJSON() : json()},
        {"grade", score ? json(std::string(talvane::name(score->grade()))) : json()},
        {"why", score ? json(score->why()) : json()},
        {"rows", rows},
        {"parts", parts},
    });
}

int usage() {
    std::fputs("usage: talvane-analyze [--meters] [--summary] FILE\n"
               "Prints a verdict line of an audio file (WAV, FLAC, ...) whenever the verdict changes,\n"
               "as JSON lines; with --meters also the meters of every 50 ms tick; with --summary, at\n"
               "the end, a summary line of the whole file taken as a check.\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    bool meters = false;
    bool summarize = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--meters" && !meters)
            meters = true;
        else if (arg == "--summary" && !summarize)
            summarize = true;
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
    // A check that counts from the first tick.
    talvane::CheckSummary summary(false, false);
    bool backgroundMeasured = false;
    Meters last;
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
        const talvane::Verdict verdict = diagnoser.update(snapshot, context, t);
        if (const auto line = verdicts.line(verdict, snapshot, t)) std::puts(line->c_str());
        if (summarize) {
            // As a check does: the room counts as measured once the pauses have lasted 1.5 s.
            backgroundMeasured = backgroundMeasured || snapshot.pauseSeconds >= 1.5;
            summary.observe(verdict, snapshot, &diagnoser.judged(), &context.device, backgroundMeasured, t);
            last = snapshot;
        }
    }
    const int error = sf_error(file);
    if (error != SF_ERR_NO_ERROR) {
        std::fprintf(stderr, "talvane-analyze: error reading %s: %s\n", path, sf_error_number(error));
        sf_close(file);
        return 2;
    }
    sf_close(file);
    if (summarize) {
        const auto line = summaryLine(summary, last, context.device);
        if (!line) {
            std::fprintf(stderr, "talvane-analyze: the summary of %s has no JSON form\n", path);
            return 1;
        }
        std::puts(line->c_str());
    }
    return 0;
}
