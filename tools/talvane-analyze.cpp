// talvane-analyze [--meters] [--summary] FILE: runs the analyser and the
// diagnoser over an audio file in 50 ms chunks, as the engine does with the
// microphone, and prints a "verdict" line, as the report file writes it,
// whenever the verdict's level, top issue or other issues change; with --meters
// also one JSON line of meters per tick; with --summary, at the end, one
// "summary" line of the whole file taken as a check: medians, findings, score,
// check rows and part ratings.
//
// talvane-analyze FILE --check [--against FILE2]: runs the guided mic check on
// the file's own clock and prints a "check" line whenever its phase, request or
// countdown changes, then an "outcome" line: the take's words, message, score,
// part ratings and the panel header's assessment of it. With --against the
// second file is checked as a second take on another mic, followed by a
// "comparison" line: which take to use, why, and how each one sounds. Each
// file stands for a mic named after the file.
//
// A developer tool for looking at what the measurements and the diagnosis make
// of a recording.
#include "Talvane/engine/VerdictLines.hpp"
#include "core/checks/CheckOutcome.hpp"
#include "core/checks/CheckSummary.hpp"
#include "core/checks/ReadyCheck.hpp"
#include "core/checks/TakeComparison.hpp"
#include "core/diagnosis/Assessment.hpp"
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
#include <filesystem>
#include <functional>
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
               "       talvane-analyze FILE --check [--against FILE2]\n"
               "Prints a verdict line of an audio file (WAV, FLAC, ...) whenever the verdict changes,\n"
               "as JSON lines; with --meters also the meters of every 50 ms tick; with --summary, at\n"
               "the end, a summary line of the whole file taken as a check. With --check it runs the\n"
               "mic check on the file instead and prints its progress and outcome; with --against it\n"
               "checks a second file as a second mic and compares the two takes.\n",
               stderr);
    return 2;
}

// Called once per 50 ms tick with the tick's end on the file's clock; returns
// false to stop reading.
using TickHandler = std::function<bool(double t, const Meters& meters, const talvane::Verdict& verdict,
                                       const talvane::Diagnoser& diagnoser)>;

// The formats a sound server gives a capture stream (libpulse's own limits of
// 768 kHz and 32 channels), from the narrowest telephone rate up.
constexpr int minSampleRate = 8000;
constexpr int maxSampleRate = 768000;
constexpr int maxChannels = 32;

// Analyses the file tick by tick as the engine analyses a mic, the file
// standing for a built-in microphone of that uid and name which we may listen
// to. Gives the exit status: 0, or 2 after saying on stderr why the file could
// not be read.
int analyse(const char* path, const std::string& uid, const std::string& name, talvane::DeviceFacts& device,
            const TickHandler& onTick) {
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
    // What a microphone can hand the analyser: a header claiming more (a
    // damaged or hostile file) would only size buffers no machine has.
    if (info.samplerate < minSampleRate || info.samplerate > maxSampleRate || info.channels > maxChannels) {
        std::fprintf(stderr,
                     "talvane-analyze: cannot analyse %s: %d Hz with %d channel(s) is outside what the analyser "
                     "takes (%d to %d Hz, 1 to %d channels)\n",
                     path, info.samplerate, info.channels, minSampleRate, maxSampleRate, maxChannels);
        sf_close(file);
        return 2;
    }

    Analyzer analyzer(info.samplerate);
    talvane::Context context;
    context.device = talvane::DeviceFacts{
        uid, name, talvane::Transport::builtIn, static_cast<double>(info.samplerate), info.channels, false, true};
    context.hasAccess = true;
    device = context.device;
    talvane::Diagnoser diagnoser;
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
        const talvane::Verdict verdict = diagnoser.update(snapshot, context, t);
        if (!onTick(t, snapshot, verdict, diagnoser)) break;
    }
    const int error = sf_error(file);
    sf_close(file);
    if (error != SF_ERR_NO_ERROR) {
        std::fprintf(stderr, "talvane-analyze: error reading %s: %s\n", path, sf_error_number(error));
        return 2;
    }
    return 0;
}

bool print(const std::optional<std::string>& line) {
    if (!line) return false;
    std::puts(line->c_str());
    return true;
}

nlohmann::json text(const std::optional<std::string>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json();
}

// What a running check shows: its phase, its request and its countdown.
nlohmann::json checkLine(int take, double t, const talvane::ReadyCheck& check) {
    const auto need = check.need(t);
    const auto finishingIn = check.finishingIn(t);
    return {
        {"event", "check"},
        {"take", take},
        {"t", seconds(t)},
        {"phase", std::string(talvane::name(check.phase()))},
        {"need", need ? nlohmann::json(std::string(talvane::name(*need))) : nlohmann::json()},
        {"prompt", need ? nlohmann::json(std::string(talvane::prompt(*need))) : nlohmann::json()},
        {"finishingIn", finishingIn ? nlohmann::json(*finishingIn) : nlohmann::json()},
    };
}

// A finished check as its result shows it, with the panel header's assessment of it.
nlohmann::json outcomeLine(int take, const talvane::ReadyCheck& check, const talvane::CheckOutcome& outcome) {
    using nlohmann::json;
    const talvane::CheckSummary& summary = outcome.summary;
    const std::string message = summary.message(outcome.device.name);
    const auto score = check.score(outcome.device);
    json parts = json::array();
    if (const auto ratings = check.parts(outcome.device))
        for (const auto& rating : *ratings) parts.push_back(rating.stored().toJSON());
    const auto assessment = talvane::Assessment::make(talvane::Assessment::Access::granted,
                                                      talvane::Assessment::Mode::checked(), outcome.device, true,
                                                      summary.verdict(check.stoppedBy()), std::nullopt, message, score);
    return {
        {"event", "outcome"},
        {"take", take},
        {"device", outcome.device.name},
        {"t", seconds(outcome.endedAt)},
        {"endedBySilence", check.endedBySilence()},
        {"stoppedBy", check.stoppedBy() ? json(std::string(talvane::name(check.stoppedBy()->issue))) : json()},
        {"short", outcome.shortWords()},
        {"message", message},
        {"score", score ? score->toJSON() : json()},
        {"parts", parts},
        {"assessment",
         {
             {"tier", std::string(talvane::name(assessment.tier))},
             {"level", std::string(talvane::name(assessment.level))},
             {"headline", assessment.headline},
             {"summary", text(assessment.summary)},
         }},
    };
}

// Runs the guided check on one file, printing its progress, and gives its outcome.
int checkTake(const char* path, int take, std::vector<talvane::CheckOutcome>& outcomes) {
    const std::filesystem::path file(path);
    // The check's clock starts with the file.
    talvane::ReadyCheck check(0, false);
    talvane::DeviceFacts device;
    double endedAt = 0;
    nlohmann::json shown;
    const auto report = [&](double t) {
        nlohmann::json line = checkLine(take, t, check);
        // Only what changed is worth a line; the time always does.
        nlohmann::json state = line;
        state.erase("t");
        if (state == shown) return true;
        shown = std::move(state);
        return print(talvane::JsonWriter::write(line));
    };
    const int status =
        analyse(path, file.string(), file.stem().string(), device,
                [&](double t, const Meters& meters, const talvane::Verdict& verdict, const talvane::Diagnoser& d) {
                    check.advance(verdict, meters, t, &d.holding(), &d.judged(), &device);
                    endedAt = t;
                    report(t);
                    return check.phase() != talvane::ReadyCheck::Phase::done;
                });
    if (status != 0) return status;
    // A file that ends first ends the check, as closing the panel would.
    if (check.phase() != talvane::ReadyCheck::Phase::done) {
        check.finish();
        report(endedAt);
    }
    outcomes.emplace_back(device, check.summary(), std::nullopt, endedAt);
    if (!print(talvane::JsonWriter::write(outcomeLine(take, check, outcomes.back())))) {
        std::fprintf(stderr, "talvane-analyze: the outcome of %s has no JSON form\n", path);
        return 1;
    }
    return 0;
}

int compareTakes(const std::vector<talvane::CheckOutcome>& outcomes) {
    using nlohmann::json;
    const auto result = talvane::TakeComparison::compare(outcomes);
    json character = json::array();
    for (std::size_t i = 0; i < outcomes.size(); ++i)
        character.push_back(talvane::TakeComparison::character(outcomes[i], outcomes[outcomes.size() - 1 - i]));
    json line{{"event", "comparison"}, {"character", character}};
    if (result) {
        line["pick"] = result->pick ? json(*result->pick) : json();
        line["sentence"] = result->sentence;
        line["reasons"] = result->reasons;
    } else {
        // Two files of one path are one mic: there is nothing to compare.
        line["pick"] = json();
        line["sentence"] = json();
        line["reasons"] = json::array();
    }
    if (!print(talvane::JsonWriter::write(line))) {
        std::fputs("talvane-analyze: the comparison has no JSON form\n", stderr);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    bool meters = false;
    bool summarize = false;
    bool checking = false;
    const char* path = nullptr;
    const char* against = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--meters" && !meters)
            meters = true;
        else if (arg == "--summary" && !summarize)
            summarize = true;
        else if (arg == "--check" && !checking)
            checking = true;
        else if (arg == "--against" && !against && i + 1 < argc && argv[i + 1][0] != '\0')
            against = argv[++i];
        else if (!path && !arg.empty() && arg.front() != '-')
            path = argv[i];
        else
            return usage();
    }
    if (!path) return usage();
    // The check prints its own lines; a second take only makes sense for it.
    if (checking ? meters || summarize : against != nullptr) return usage();

    if (checking) {
        std::vector<talvane::CheckOutcome> outcomes;
        if (const int status = checkTake(path, 0, outcomes)) return status;
        if (!against) return 0;
        if (const int status = checkTake(against, 1, outcomes)) return status;
        return compareTakes(outcomes);
    }

    talvane::DeviceFacts device;
    talvane::VerdictLines verdicts;
    // A check that counts from the first tick.
    talvane::CheckSummary summary(false, false);
    bool backgroundMeasured = false;
    Meters last;
    const int status =
        analyse(path, "test-mic", "Test Mic", device,
                [&](double t, const Meters& snapshot, const talvane::Verdict& verdict, const talvane::Diagnoser& d) {
                    if (meters) print(meterLine(t, snapshot));
                    print(verdicts.line(verdict, snapshot, t));
                    if (summarize) {
                        // As a check does: the room counts as measured once the pauses have lasted 1.5 s.
                        backgroundMeasured = backgroundMeasured || snapshot.pauseSeconds >= 1.5;
                        summary.observe(verdict, snapshot, &d.judged(), &device, backgroundMeasured, t);
                        last = snapshot;
                    }
                    return true;
                });
    if (status != 0) return status;
    if (summarize && !print(summaryLine(summary, last, device))) {
        std::fprintf(stderr, "talvane-analyze: the summary of %s has no JSON form\n", path);
        return 1;
    }
    return 0;
}
