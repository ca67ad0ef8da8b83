#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace talvane {

// The grade of a moment. Declaration order is severity order, so the built-in
// comparisons of the enumeration rank levels: idle < speakToTest < good < fair < poor.
enum class VerdictLevel {
    idle,        // nothing is being listened to
    speakToTest, // listening, no finding, no speech heard yet
    good,        // listening, no finding, speech heard
    fair,        // the worst finding is a mild one
    poor,        // hard to understand, or the microphone is broken
};

inline constexpr std::array<VerdictLevel, 5> allVerdictLevels{
    VerdictLevel::idle, VerdictLevel::speakToTest, VerdictLevel::good, VerdictLevel::fair, VerdictLevel::poor};

std::string_view name(VerdictLevel level);
template <class Enum>
std::optional<Enum> fromName(std::string_view name);
template <>
std::optional<VerdictLevel> fromName<VerdictLevel>(std::string_view name);

} // namespace talvane
