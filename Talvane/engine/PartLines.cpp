/*
 * Turns each rated part into a panel line, asking the fix plan for a fix and a limit sentence only
 * when the rating carries a finding.
 */
#include "Talvane/engine/PartLines.hpp"

#include "core/checks/FixPlan.hpp"

namespace talvane {

std::vector<PartLine> partLines(const Verdict& verdict, const PartMeasures& measures, const Context& context,
                                std::optional<float> inputVolume) {
    std::vector<PartLine> lines;
    for (PartRating& rating : Parts::rate(verdict, measures, context.device)) {
        PartLine line;
        if (rating.finding) {
            line.fix = FixPlan::fix(*rating.finding, context, inputVolume);
            line.limit = FixPlan::limit(*rating.finding, context.device.name, inputVolume);
        }
        // The rating is moved in only after its finding was used.
        line.rating = std::move(rating);
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace talvane
