#pragma once

#include "core/measurement/FrameStats.hpp"

#include <span>

namespace talvane::FrameMeter {

// A sample at or above this magnitude is at the converter's limit.
inline constexpr float clipLevel = 0.99f;
// Consecutive samples at the limit that count as clipping; two can be a
// legitimate peak, three rarely are.
inline constexpr int clipRun = 3;

FrameStats measure(std::span<const float> samples);

// Level of the loudest of the consecutive frames of frameSize samples (the last
// may be shorter); -140 dB for an empty buffer.
float loudestDB(std::span<const float> samples, int frameSize);

} // namespace talvane::FrameMeter
