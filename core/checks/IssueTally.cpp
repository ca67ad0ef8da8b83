/*
 * Counts, for one issue, the judged ticks and the held ticks at each level, both over the whole
 * stretch and over a sliding window of recent ticks, and picks the level at which a set of counts
 * makes the issue count.
 */
#include "core/checks/IssueTally.hpp"

#include <numeric>

namespace talvane {

namespace {
std::size_t slot(VerdictLevel level) { return static_cast<std::size_t>(level); }
} // namespace

void IssueTally::add(std::optional<VerdictLevel> level) {
    judged += 1;
    if (level) {
        held[slot(*level)] += 1;
        recentHeld[slot(*level)] += 1;
    }
    // Whatever the ring drops is subtracted from recentHeld, so the recent counts stay in step
    // with the window. A dropped entry that was not held changes nothing.
    if (const auto dropped = recent.append(level); dropped && *dropped) recentHeld[slot(**dropped)] -= 1;
}

std::int64_t IssueTally::total(const LevelCounts& counts) {
    return std::accumulate(counts.begin(), counts.end(), std::int64_t{0});
}

std::optional<VerdictLevel> IssueTally::level(const LevelCounts& counts, std::int64_t judged) {
    // This is a majority test: with judged 10, 5 held ticks give none and 6 give a level.
    if (2 * total(counts) <= judged) return std::nullopt;
    std::optional<VerdictLevel> best;
    std::int64_t most = 0;
    // Walking from the worst level down, a later equal count never replaces it.
    for (std::size_t i = allVerdictLevels.size(); i-- > 0;) {
        const VerdictLevel level = allVerdictLevels[i];
        const std::int64_t n = counts[slot(level)];
        if (n > most) {
            most = n;
            best = level;
        }
    }
    return best;
}

} // namespace talvane
