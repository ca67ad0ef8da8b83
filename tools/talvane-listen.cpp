// talvane-listen --device UID [--seconds N]: runs one analysis engine on an
// input device of the sound server, as the application does while it listens,
// and prints a "verdict" line (as the report file writes it) whenever the
// verdict's level, top issue or further issues change; `t` is seconds since
// the engine was made. When listening fails it prints an "error" line with the
// reason and exits with status 1.
#include "Talvane/engine/AnalysisEngine.hpp"
#include "Talvane/engine/VerdictLines.hpp"
#include "capture/AudioDevices.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/json/JsonWriter.hpp"
#include "platform/soundserver/PulseAudioHardware.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace {

using namespace talvane;

int usage() {
    std::fputs("usage: talvane-listen --device UID [--seconds N]\n"
               "Listens to an input device for N seconds (10 when not given) and prints a verdict\n"
               "line as JSON whenever the verdict changes.\n",
               stderr);
    return 2;
}

void printError(const std::string& message) {
    if (auto text = JsonWriter::write({{"event", "error"}, {"message", message}})) std::puts(text->c_str());
    std::fflush(stdout);
}

std::optional<double> parseSeconds(std::string_view text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value <= 0) {
        return std::nullopt;
    }
    return value;
}

// The facts of the device as the audio layer reports them; for a UID that
// does not resolve, the unknown device under that UID (the engine then fails).
Context contextFor(const std::string& uid) {
    Context context;
    context.hasAccess = true; // Linux asks no per-application microphone permission
    context.device = DeviceFacts::unknown();
    context.device.uid = uid;
    for (const DeviceFacts& facts : AudioDevices::inputFacts()) {
        if (facts.uid == uid)
            context.device = facts;
        else
            context.otherInputs.push_back(facts);
    }
    return context;
}

} // namespace

int main(int argc, char** argv) {
    std::optional<std::string> uid;
    double seconds = 10;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--device" && i + 1 < argc && !uid) {
            uid = argv[++i];
        } else if (arg == "--seconds" && i + 1 < argc) {
            const auto parsed = parseSeconds(argv[++i]);
            if (!parsed) return usage();
            seconds = *parsed;
        } else {
            return usage();
        }
    }
    if (!uid || uid->empty()) return usage();

    std::string error;
    hal::PulseAudioOptions options;
    options.applicationName = "talvane-listen";
    auto backend = hal::makePulseAudioHardware(options, &error);
    if (!backend) {
        printError(error.empty() ? "the sound server cannot be reached" : error);
        return 1;
    }
    hal::install(backend);

    auto main = MainQueue::shared();
    const auto clock = Clock::system();
    VerdictLines verdicts;
    std::optional<std::string> failure;
    const double made = clock->now();
    auto engine = AnalysisEngine::make(
        contextFor(*uid),
        [&](const Meters& meters, const Verdict& verdict, const Verdict&, const std::set<Issue>&, bool) {
            if (auto line = verdicts.line(verdict, meters, clock->now() - made)) {
                std::puts(line->c_str());
                std::fflush(stdout);
            }
        },
        [&](const std::string& reason) { failure = reason; });
    engine->start();
    main->runUntil([&] { return failure.has_value(); }, seconds);

    // Let the stop close the stream before the backend goes.
    engine->stop();
    bool stopped = false;
    AnalysisEngine::afterPending([&] { stopped = true; });
    main->runUntil([&] { return stopped; }, 5);
    engine.reset();

    if (failure) {
        printError(*failure);
        return 1;
    }
    return 0;
}
