#pragma once

#include <cmath>

namespace talvane {

// The rate everything falls back to when a device, a tap or a caller gives
// one that cannot be used.
inline constexpr double fallbackSampleRate = 48000.0;

// A rate that is 0, negative or not finite cannot size a frame or a buffer:
// the fallback stands in.
inline double usableSampleRate(double rate) { return std::isfinite(rate) && rate > 0 ? rate : fallbackSampleRate; }

} // namespace talvane
