#pragma once

#include "core/diagnosis/Band.hpp"
#include "core/diagnosis/VerdictLevel.hpp"

#include <array>
#include <optional>

namespace talvane {

// How much of the voice's frequency range a microphone delivers.
enum class SoundRange {
    phone,  // up to 4 kHz, like a phone line
    upTo8,  // up to 8 kHz
    upTo12, // up to 12 kHz
    full,
};

inline constexpr std::array<SoundRange, 4> allSoundRanges{SoundRange::phone, SoundRange::upTo8, SoundRange::upTo12,
                                                          SoundRange::full};

// The range from the device's rate and the band measured in the voice: a
// measured phone band always wins; a rate of 24000 Hz or less caps the range;
// above it (or with a rate that is not known: 0, negative, not finite) the
// measurement decides, and with nothing measured there is no range.
std::optional<SoundRange> soundRange(double sampleRate, std::optional<Band> measured);

// phone → poor, upTo8 → fair, upTo12 and full → good.
VerdictLevel level(SoundRange range);

} // namespace talvane
