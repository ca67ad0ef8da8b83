/*
 * Feeds a take's summary, marks the background as measured once a pause reaches pauseSeconds, and
 * rates the parts of a take that has a score.
 */
#include "core/checks/TakeTally.hpp"

#include "core/diagnosis/Parts.hpp"

namespace talvane {

void TakeTally::observe(const Verdict& verdict, const Meters& meters, const std::set<Issue>* judged,
                        const DeviceFacts* device, double now) {
    // Nothing here clears the flag, and restart keeps it.
    if (meters.pauseSeconds >= pauseSeconds) noiseMeasured_ = true;
    summary_.observe(verdict, meters, judged, device, noiseMeasured_, now);
}

std::optional<std::vector<PartRating>> TakeTally::parts(const DeviceFacts& device) const {
    if (!score(device)) return std::nullopt;
    // Without a stopping finding: the verdict of the whole take.
    const Verdict verdict = summary_.verdict(std::nullopt);
    std::vector<PartRating> ratings = Parts::rate(verdict, PartMeasures::of(summary_, device), device);
    // The findings are cleared after rating, so callers get the ratings alone.
    for (PartRating& rating : ratings) rating.finding.reset();
    return ratings;
}

} // namespace talvane
