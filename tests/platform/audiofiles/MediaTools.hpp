#pragma once

// Helpers for tests that check audio files from outside, with the tools a user
// would use (ffprobe, soxi), in a scratch folder of their own.

#include "tests/support/ScratchFolder.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace talvane::testing {

// Runs a command whose arguments are paths from a scratch folder (no quotes in
// them) and returns what it printed.
inline std::string output(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}

// ffprobe's view of a file: format and streams as JSON (null when it failed).
inline nlohmann::json probe(const std::string& path) {
    const auto text = output("ffprobe -v error -show_format -show_streams -of json '" + path + "'");
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    return parsed.is_discarded() ? nlohmann::json() : parsed;
}

// The number of samples ffmpeg decodes from the file's first audio stream.
inline long decodedSamples(const std::string& path) {
    const auto text = output("ffmpeg -v error -i '" + path + "' -f s16le -ac 1 - | wc -c");
    return std::atol(text.c_str()) / 2;
}

} // namespace talvane::testing
