#pragma once

#include "core/checks/CheckSummary.hpp"
#include "core/diagnosis/DeviceFacts.hpp"
#include "core/diagnosis/Finding.hpp"

#include <optional>
#include <string>

namespace talvane {

// One finished check of one device.
struct CheckOutcome {
    DeviceFacts device;
    std::optional<Finding> finding; // the finding of the summary's result, when it is an issue
    CheckSummary summary;
    std::optional<float> inputVolume; // 0 to 1, when the check ended; none when unknown
    double endedAt = 0;               // monotonic seconds

    CheckOutcome(DeviceFacts device, CheckSummary summary, std::optional<float> inputVolume, double endedAt);

    std::optional<float> levelDB() const { return summary.levelDB(); }
    bool heardNoVoice() const { return summary.result().kind == CheckSummary::Result::Kind::noSpeech; }
    // The words a take row shows.
    std::string shortWords() const;

    // Whether the check shown was made on another microphone than the current
    // one, so the panel calls it an earlier check.
    static bool isEarlier(const std::optional<std::string>& checkedUID, const std::optional<std::string>& startedWith,
                          const std::optional<std::string>& currentUID);
    // "Before: … After: …", naming the microphones when they differ.
    static std::string compare(const CheckOutcome& before, const CheckOutcome& after);

    bool operator==(const CheckOutcome&) const = default;
};

} // namespace talvane
