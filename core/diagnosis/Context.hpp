#pragma once

#include "core/diagnosis/CallMicMismatch.hpp"
#include "core/diagnosis/CutOut.hpp"
#include "core/diagnosis/DeviceFacts.hpp"

#include <optional>
#include <vector>

namespace talvane {

// What the detectors and the finding texts know beside the meters.
struct Context {
    DeviceFacts device;                   // the device being judged
    bool hasAccess = true;                // the program may use the microphone
    std::vector<DeviceFacts> otherInputs; // other connected inputs, in the system's order
    std::optional<CutOut> cutOut;
    std::optional<CallMicMismatch> callMic;
    // The device's learned low-band tone balance (80 to 250 Hz against 500 to
    // 1000 Hz), present only once the baseline is trusted.
    std::optional<float> toneBaselineDB;

    bool operator==(const Context&) const = default;
};

} // namespace talvane
