#pragma once

#include "core/measurement/Decibels.hpp"

namespace talvane {

// The level measure of one frame.
struct FrameStats {
    float power = 0; // mean square of the samples
    float peak = 0;  // largest magnitude
    bool clipped = false;
    bool allZero = true;

    float db() const { return powerToDB(power); }

    bool operator==(const FrameStats&) const = default;
};

} // namespace talvane
