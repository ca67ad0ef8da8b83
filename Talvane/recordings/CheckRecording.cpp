#include "Talvane/recordings/CheckRecording.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace talvane {
namespace {

int capacityFor(double sampleRate) {
    const double n = std::floor(sampleRate * CheckRecording::seconds);
    if (!std::isfinite(n) || n < 1) return 1;
    return static_cast<int>(std::min(n, double(std::numeric_limits<int>::max())));
}

} // namespace

CheckRecording::CheckRecording(double sampleRate) : ring_(capacityFor(sampleRate)) {}

float CheckRecording::limited(float x) {
    // NaN passes a clamp untouched (and would make the 16-bit conversion
    // undefined); like the analyser, it counts as silence.
    return std::isnan(x) ? 0.0f : std::clamp(x, -1.0f, 1.0f);
}

std::int16_t CheckRecording::sample16(float x) { return static_cast<std::int16_t>(limited(x) * 32767.0f); }

void CheckRecording::append(std::span<const float> interleaved, int first, int channels) {
    const std::size_t step = static_cast<std::size_t>(std::max(channels, 1));
    for (std::size_t i = static_cast<std::size_t>(std::max(first, 0)); i < interleaved.size(); i += step) {
        ring_.append(sample16(interleaved[i]));
    }
}

} // namespace talvane
