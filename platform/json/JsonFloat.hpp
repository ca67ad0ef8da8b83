#pragma once

#include <nlohmann/json.hpp>

#include <optional>

namespace talvane {

// 32-bit floats in our stored JSON. nlohmann keeps every number as a double, so
// a float widened as it stands would be written with the binary noise of the
// widening (0.8899999856948853). Here the float becomes the double nearest to
// its own shortest text, which the writer then prints as that text (0.89), and
// reading narrows a number back only when a float can hold it.
struct JsonFloat {
    // The JSON number for x. A value outside the float range is kept as the
    // double it is; a non-finite one stays non-finite, so the writer refuses it.
    static nlohmann::json value(double x);
    // The float a JSON number stands for; none for anything else, and for a
    // number no float can hold (a corrupt record must not become undefined
    // behaviour in a conversion).
    static std::optional<float> read(const nlohmann::json& json);
    // Any finite JSON number as a double; none for anything else.
    static std::optional<double> readDouble(const nlohmann::json& json);
};

} // namespace talvane
