#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace talvane {

// Writes JSON exactly as our stored files and report lines look: compact, keys
// sorted (byte order) at every level, "/" escaped as "\/", non-ASCII characters
// kept as UTF-8, numbers in their shortest form (integral values without ".0").
// A value that has no JSON form (a NaN or infinite number, a string that is not
// valid UTF-8, binary data) is refused as a whole: nothing half-written escapes.
// Parsing is left to nlohmann::json::parse.
struct JsonWriter {
    static std::optional<std::string> write(const nlohmann::json& value);

    // The number as it appears in our files; none for a non-finite number.
    static std::optional<std::string> number(double value);
};

} // namespace talvane
