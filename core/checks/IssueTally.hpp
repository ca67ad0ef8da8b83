#pragma once

#include "core/diagnosis/VerdictLevel.hpp"
#include "core/measurement/Ring.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace talvane {

// Ticks counted per verdict level; a level with no ticks counts 0, so two
// tallies that hold the same counts are equal however they got there.
using LevelCounts = std::array<std::int64_t, allVerdictLevels.size()>;

// For one issue over a check, take or call: the ticks in which it was judged,
// and of those the ticks that held a finding for it at each level, over the
// whole stretch and over the last `window` judged ticks.
struct IssueTally {
    static constexpr int window = 160;

    std::int64_t judged = 0;
    LevelCounts held{};
    Ring<std::optional<VerdictLevel>> recent{window}; // oldest first; none where not held
    LevelCounts recentHeld{};

    // One judged tick, with the level of the finding held in it, if any.
    void add(std::optional<VerdictLevel> level);

    // The level at which the issue counts: held, at any level, in strictly more
    // than half of the judged ticks; the most held level, ties to the worse one.
    static std::optional<VerdictLevel> level(const LevelCounts& counts, std::int64_t judged);

    // Ticks held at any level.
    static std::int64_t total(const LevelCounts& counts);

    bool operator==(const IssueTally&) const = default;
};

} // namespace talvane
