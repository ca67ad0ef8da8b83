/*
 * Turns a sample rate and a measured band into a sound range, and a sound range into a verdict
 * level.
 */
#include "core/diagnosis/SoundRange.hpp"

#include <cmath>

namespace talvane {

std::optional<SoundRange> soundRange(double sampleRate, std::optional<Band> measured) {
    // Checked before the rate, so a measured phone band wins even on a fast device.
    if (measured == Band::phone) return SoundRange::phone;
    if (std::isfinite(sampleRate) && sampleRate > 0) {
        // For example, a 16000 Hz device caps at upTo8 whatever was measured.
        if (sampleRate <= 8000) return SoundRange::phone;
        if (sampleRate <= 16000) return SoundRange::upTo8;
        if (sampleRate <= 24000) return SoundRange::upTo12;
    }
    // Above 24000 Hz, or at an unusable rate, only the measurement is left to decide.
    if (!measured) return std::nullopt;
    return *measured == Band::wide ? SoundRange::upTo8 : SoundRange::full;
}

VerdictLevel level(SoundRange range) {
    switch (range) {
        case SoundRange::phone:
            return VerdictLevel::poor;
        case SoundRange::upTo8:
            return VerdictLevel::fair;
        case SoundRange::upTo12:
        case SoundRange::full:
            return VerdictLevel::good;
    }
    return VerdictLevel::good;
}

} // namespace talvane
