/*
 * Picks one readiness sentence: the verdict level decides when it is poor or fair, and otherwise
 * the findings decide.
 */
#include "core/diagnosis/Readiness.hpp"

#include <algorithm>

namespace talvane {

std::string readiness(VerdictLevel level, std::span<const Finding> findings) {
    if (level == VerdictLevel::poor) return "Fix this before your call: you're hard to understand.";
    if (level == VerdictLevel::fair) return "Good enough for a call, but it could be better.";
    // Reached only below fair; any finding above good softens the sentence.
    if (std::any_of(findings.begin(), findings.end(), [](const Finding& f) { return f.level > VerdictLevel::good; }))
        return "Good for a call; one small thing could be better.";
    return "Good enough for any call.";
}

} // namespace talvane
