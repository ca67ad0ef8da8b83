#pragma once

#include "core/checks/CheckSummary.hpp"
#include "core/diagnosis/CallScore.hpp"
#include "core/diagnosis/DeviceFacts.hpp"
#include "core/diagnosis/Issue.hpp"
#include "core/diagnosis/PartRating.hpp"
#include "core/diagnosis/Verdict.hpp"
#include "core/measurement/Meters.hpp"

#include <optional>
#include <set>
#include <vector>

namespace talvane {

// The tally of one take: a guided check, a recorded call or one of its
// segments, or a memo. It decides when the background noise counts as measured
// and turns the summary into a call score and part ratings for a device.
class TakeTally {
public:
    // Pause time after which the background counts as measured.
    static constexpr double pauseSeconds = 1.5;

    explicit TakeTally(bool silent) : summary_(silent, false) {}

    void observe(const Verdict& verdict, const Meters& meters, const std::set<Issue>* judged, const DeviceFacts* device,
                 double now);
    // A fresh summary that counts only speech heard from now on. The
    // background stays measured: the noise did not change with the restart.
    void restart(bool silent) { summary_ = CheckSummary(silent, true); }

    std::optional<CallScore> score(const DeviceFacts& device) const { return CallScore::compute(summary_, device); }
    // The part ratings of the whole take, without the findings that decided
    // them; none while the take has no score.
    std::optional<std::vector<PartRating>> parts(const DeviceFacts& device) const;

    const CheckSummary& summary() const { return summary_; }
    bool noiseMeasured() const { return noiseMeasured_; }

    bool operator==(const TakeTally&) const = default;

private:
    CheckSummary summary_;
    bool noiseMeasured_ = false;
};

} // namespace talvane
