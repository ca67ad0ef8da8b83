/*
 * Converts verdict levels to and from stored names; the level's value indexes the table, so its
 * order must match the enum's declaration order.
 */
#include "core/diagnosis/VerdictLevel.hpp"

namespace talvane {

namespace {
constexpr std::array<std::string_view, 5> names{"idle", "speakToTest", "good", "fair", "poor"};
}

std::string_view name(VerdictLevel level) { return names.at(static_cast<std::size_t>(level)); }

template <>
std::optional<VerdictLevel> fromName<VerdictLevel>(std::string_view text) {
    for (VerdictLevel level : allVerdictLevels)
        if (name(level) == text) return level;
    return std::nullopt;
}

} // namespace talvane
