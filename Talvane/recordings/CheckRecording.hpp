#pragma once

#include "core/measurement/Ring.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace talvane {

// The mic check's own recording: the last two minutes of the analysed channel
// as 16-bit samples. Its whole room is taken up front, so appending on the
// analysis queue never reallocates.
class CheckRecording {
public:
    static constexpr double seconds = 120;

    // Room for sampleRate × 120 samples (truncated; at least 1).
    explicit CheckRecording(double sampleRate);

    // Every channel-th sample from `first` on, as the writers get them.
    void append(std::span<const float> interleaved, int first, int channels);
    // Oldest first.
    std::vector<std::int16_t> samples() const { return ring_.elements(); }
    int capacity() const { return ring_.capacity(); }

    // Held to full scale and truncated toward zero: ±1 and beyond give ±32767
    // (never -32768), 0.5 gives 16383, NaN gives 0.
    static std::int16_t sample16(float x);
    // The same bound as a float, for the take writers.
    static float limited(float x);

private:
    Ring<std::int16_t> ring_;
};

} // namespace talvane
