#include "core/measurement/VoiceSeparator.hpp"

#include "core/measurement/SampleGuard.hpp"
#include "platform/dsp/Dsp.hpp"
#include "rnnoise.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace talvane {

namespace {

constexpr float toShortRange = 32768.0f;
constexpr float fromShortPower = 1.0f / (32768.0f * 32768.0f); // 2^-30

double usableRate(double sampleRate) {
    // A rate the system cannot have would stall or misplace the resampler; treat
    // it as the denoiser's own rate.
    return std::isfinite(sampleRate) && sampleRate > 0 ? sampleRate : VoiceSeparator::rate;
}

} // namespace

VoiceSeparator::VoiceSeparator(double sampleRate)
    : state_(rnnoise_create(nullptr)),
      resample_(usableRate(sampleRate) != rate),
      resampler_(usableRate(sampleRate), rate),
      voiceBand_(Biquad::highPass(100, 0.7071, rate)),
      restBand_(Biquad::highPass(100, 0.7071, rate)) {
    if (!state_) {
        std::fputs("VoiceSeparator: the denoiser could not be created\n", stderr);
        std::abort();
    }
}

VoiceSeparator::~VoiceSeparator() { rnnoise_destroy(state_); }

std::optional<Separation> VoiceSeparator::feed(std::span<const float> samples) {
    if (!resample_) {
        for (float x : samples) collect(SampleGuard::clean(x));
    } else {
        resampler_.process(samples, SampleGuard::clean, [this](float x) { collect(x); });
    }
    if (pendingHops_ == 0) return std::nullopt;
    const Separation report{pending_.probability, pending_.voicePower / static_cast<float>(pendingHops_),
                            pending_.restPower / static_cast<float>(pendingHops_)};
    pending_ = Separation{};
    pendingHops_ = 0;
    return report;
}

void VoiceSeparator::collect(float x) {
    const float c = x * toShortRange;
    hopIn_[static_cast<std::size_t>(filled_)] = c;
    // The denoiser high-passes its own input with this filter (transposed direct
    // form, numerator 1 -2 1, denominator 1 -1.99599 0.996); the rest is taken
    // against the same filtered signal so that the voice cancels out of it.
    const double y = dc0_ + c;
    dc0_ = 1.99599 * y - 2.0 * c + dc1_;
    dc1_ = -0.996 * y + c;
    filtered_[static_cast<std::size_t>(filled_)] = static_cast<float>(y);
    if (++filled_ == hopSize) {
        filled_ = 0;
        processHop();
    }
}

void VoiceSeparator::processHop() {
    const float older = olderProbability_;
    const float v = rnnoise_process_frame(state_, hopOut_.data(), hopIn_.data());
    olderProbability_ = latestProbability_;
    latestProbability_ = v;

    // The denoised hop lags its input by exactly two hops.
    Dsp::subtract(std::span<const float>(delayed_).first(hopSize), hopOut_, rest_);
    voiceBand_.process(hopOut_);
    restBand_.process(rest_);

    // Each hop reports the probability the denoiser gave two hops earlier, which
    // belongs to the audio it has just put out.
    pending_.probability = std::max(pending_.probability, older);
    pending_.voicePower += Dsp::meanSquare(hopOut_) * fromShortPower;
    pending_.restPower += Dsp::meanSquare(rest_) * fromShortPower;
    pendingHops_ += 1;

    std::copy(delayed_.begin() + hopSize, delayed_.end(), delayed_.begin());
    std::copy(filtered_.begin(), filtered_.end(), delayed_.begin() + hopSize);
}

} // namespace talvane
