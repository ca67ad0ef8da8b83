#include "platform/json/JsonFloat.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace talvane {

namespace {

// Below the midpoint between the largest float and 2^128 a double rounds to a
// finite float; from there on it would become infinite.
bool fitsFloat(double x) { return std::fabs(x) < 0x1.ffffffp127; }

} // namespace

nlohmann::json JsonFloat::value(double x) {
    if (!std::isfinite(x) || !fitsFloat(x)) return x;
    const auto f = static_cast<float>(x);
    std::array<char, 32> text{};
    const auto written = std::to_chars(text.data(), text.data() + text.size(), f);
    double nearest = 0;
    // At most nine significant digits: the double read from them prints as the same digits.
    std::from_chars(text.data(), written.ptr, nearest);
    return nearest;
}

std::optional<double> JsonFloat::readDouble(const nlohmann::json& json) {
    if (!json.is_number()) return std::nullopt;
    const auto x = json.get<double>();
    if (!std::isfinite(x)) return std::nullopt;
    return x;
}

std::optional<float> JsonFloat::read(const nlohmann::json& json) {
    const auto x = readDouble(json);
    if (!x || !fitsFloat(*x)) return std::nullopt;
    return static_cast<float>(*x);
}

} // namespace talvane
