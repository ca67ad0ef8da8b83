#pragma once

namespace talvane {

// How much of the voice's frequency range a microphone delivers.
enum class SoundRange {
    phone,  // up to 4 kHz, like a phone line
    upTo8,  // up to 8 kHz
    upTo12, // up to 12 kHz
    full,
};

} // namespace talvane
