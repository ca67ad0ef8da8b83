#pragma once

#include "core/diagnosis/Finding.hpp"
#include "core/diagnosis/VerdictLevel.hpp"

#include <optional>
#include <vector>

namespace talvane {

// The grade of the whole moment: the worst finding on top, the others behind it.
struct Verdict {
    VerdictLevel level = VerdictLevel::idle;
    std::optional<Finding> top;
    std::vector<Finding> also;

    // The verdict of a collection of findings: worst first (stable, so equal
    // findings keep their input order), `also` sorted the same way; with no
    // findings the level is `otherwise`.
    static Verdict fromFindings(std::vector<Finding> findings, VerdictLevel otherwise);

    // Level idle, no findings.
    static const Verdict& idle();

    // top (when present) followed by also.
    std::vector<Finding> findings() const;

    bool operator==(const Verdict&) const = default;
};

} // namespace talvane
