#pragma once

#include <algorithm>
#include <cmath>

namespace talvane {

// What a sample may be before it reaches a filter, an average or the denoiser.
// Non-finite samples count as silence. Finite ones are limited to 60 dB over
// full scale: no microphone comes near that, but a corrupt buffer can, and far
// larger values overflow squared sums and leave filter and denoiser states NaN
// for good.
struct SampleGuard {
    static constexpr float limit = 1000.0f;

    static float clean(float x) {
        if (!std::isfinite(x)) return 0.0f;
        return std::clamp(x, -limit, limit);
    }
};

} // namespace talvane
