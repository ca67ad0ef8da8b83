/*
 * Converts Band values to and from their lowercase names, using the enum's value as the index into
 * names.
 */
#include "core/diagnosis/Band.hpp"

#include <array>

namespace talvane {

namespace {
constexpr std::array<std::string_view, 3> names{"phone", "wide", "full"};
}

// at() throws std::out_of_range for a value past full.
std::string_view name(Band band) { return names.at(static_cast<std::size_t>(band)); }

template <>
std::optional<Band> fromName<Band>(std::string_view text) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == text) return static_cast<Band>(i);
    return std::nullopt;
}

} // namespace talvane
