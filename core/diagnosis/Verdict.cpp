/*
 * Builds a verdict from findings by sorting them worst first and splitting off the top one, and
 * flattens a verdict back into one list.
 */
#include "core/diagnosis/Verdict.hpp"

#include <algorithm>

namespace talvane {

Verdict Verdict::fromFindings(std::vector<Finding> findings, VerdictLevel otherwise) {
    if (findings.empty()) return Verdict{otherwise, std::nullopt, {}};
    std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) { return a.isWorse(b); });
    Verdict verdict{findings.front().level, findings.front(), {}};
    // The rest move into also, already worst first; a single finding leaves also empty.
    verdict.also.assign(std::make_move_iterator(findings.begin() + 1), std::make_move_iterator(findings.end()));
    return verdict;
}

const Verdict& Verdict::idle() {
    // Built once, on first use, and shared by every caller.
    static const Verdict value{VerdictLevel::idle, std::nullopt, {}};
    return value;
}

std::vector<Finding> Verdict::findings() const {
    std::vector<Finding> out;
    out.reserve(also.size() + 1);
    if (top) out.push_back(*top);
    out.insert(out.end(), also.begin(), also.end());
    return out;
}

} // namespace talvane
