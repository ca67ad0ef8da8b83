#pragma once

#include "core/measurement/Biquad.hpp"
#include "core/measurement/LinearResampler.hpp"
#include "core/measurement/Separation.hpp"

#include <array>
#include <memory>
#include <optional>
#include <span>

struct DenoiseState;

namespace talvane {

// Tells for each frame how likely it holds a voice and how its power divides
// into voice and everything else. The frame is resampled to 48 kHz and run in
// 10 ms hops through the neural denoiser; its output is the voice and the
// difference between the input (delayed to match the denoiser's two-hop lag)
// and the voice is the rest. Not thread-safe: one analyser uses it.
class VoiceSeparator {
public:
    static constexpr int hopSize = 480;
    static constexpr double rate = 48000;

    explicit VoiceSeparator(double sampleRate);
    ~VoiceSeparator();
    VoiceSeparator(const VoiceSeparator&) = delete;
    VoiceSeparator& operator=(const VoiceSeparator&) = delete;

    // One frame at the device rate, full scale +-1. Gives the report of the hops
    // completed during this call, or nothing when none completed.
    std::optional<Separation> feed(std::span<const float> samples);

private:
    void collect(float x);
    void processHop();

    DenoiseState* state_;
    bool resample_;
    LinearResampler resampler_;
    std::array<float, hopSize> hopIn_{};
    std::array<float, hopSize> filtered_{};
    int filled_ = 0;
    std::array<float, 2 * hopSize> delayed_{};
    std::array<float, hopSize> hopOut_{};
    std::array<float, hopSize> rest_{};
    Biquad voiceBand_;
    Biquad restBand_;
    double dc0_ = 0, dc1_ = 0;
    float olderProbability_ = 0, latestProbability_ = 0;
    Separation pending_;
    int pendingHops_ = 0;
};

} // namespace talvane
