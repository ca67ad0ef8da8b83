#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace talvane {

// Writes JSON exactly as our stored files and report lines look: compact, keys
// sorted (byte order) at every level, "/" escaped as "\/", non-ASCII characters
// kept as UTF-8, numbers in their shortest form (integral values without ".0").
// A value that has no JSON form (a NaN or infinite number, a string that is not
// valid UTF-8, binary data) is refused as a whole: nothing half-written escapes.
// Arrays and objects nest at most `maxDepth` deep, in what is written and in
// what is read: no record of ours comes near it, and a file nested deeper
// would take the writer's stack with it.
struct JsonWriter {
    static constexpr int maxDepth = 64;

    static std::optional<std::string> write(const nlohmann::json& value);

    // The JSON value of the text; none when it is not JSON or nests deeper
    // than `maxDepth`. Never throws.
    static std::optional<nlohmann::json> parse(std::string_view text);

    // The number as it appears in our files; none for a non-finite number.
    static std::optional<std::string> number(double value);
};

} // namespace talvane
