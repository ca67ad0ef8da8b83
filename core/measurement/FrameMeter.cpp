/*
 * Measures one frame's mean square, peak, clipping and silence, and finds the loudest frame level
 * in a longer buffer.
 */
#include "core/measurement/FrameMeter.hpp"

#include "platform/dsp/Dsp.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace talvane::FrameMeter {

FrameStats measure(std::span<const float> samples) {
    // An empty frame reads as silent with zero power and is never clipped.
    if (samples.empty()) return FrameStats{0, 0, false, true};
    FrameStats s;
    s.power = Dsp::meanSquare(samples);
    s.peak = Dsp::maxMagnitude(samples);
    s.clipped = false;
    // A run is counted by magnitude, so 0.995, −0.999, 0.99 clips. The scan is skipped when the
    // peak is below the limit.
    if (s.peak >= clipLevel) {
        int run = 0;
        for (float x : samples) {
            run = std::fabs(x) >= clipLevel ? run + 1 : 0;
            if (run >= clipRun) {
                s.clipped = true;
                break;
            }
        }
    }
    s.allZero = s.peak == 0;
    return s;
}

float loudestDB(std::span<const float> samples, int frameSize) {
    // A size below 1 becomes 1 so the loop advances. For example, 1000 samples at 960 per frame
    // give frames of 960 and 40.
    const std::size_t size = static_cast<std::size_t>(std::max(frameSize, 1));
    float loudest = 0;
    for (std::size_t start = 0; start < samples.size(); start += size) {
        const std::size_t n = std::min(size, samples.size() - start);
        loudest = std::max(loudest, Dsp::meanSquare(samples.subspan(start, n)));
    }
    return powerToDB(loudest);
}

} // namespace talvane::FrameMeter
