#pragma once

#include <optional>
#include <string_view>

namespace talvane {

// How far up the voice's sound reaches.
enum class Band {
    phone, // only up to about 4 kHz
    wide,  // up to about 8 kHz
    full,  // more
};

std::string_view name(Band band);
template <class Enum>
std::optional<Enum> fromName(std::string_view name);
template <>
std::optional<Band> fromName<Band>(std::string_view name);

} // namespace talvane
