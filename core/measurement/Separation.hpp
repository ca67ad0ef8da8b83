#pragma once

namespace talvane {

// How much of a frame is voice: the denoiser's voice probability and the mean
// powers of what it kept (the voice) and of what it took out (the rest), in
// full-scale units.
struct Separation {
    static constexpr float voiceProbability = 0.5f;
    static constexpr float voiceOverRestRatio = 0.25f;
    static constexpr float sureProbability = 0.9f;

    float probability = 0;
    float voicePower = 0;
    float restPower = 0;

    bool isVoice() const { return probability >= voiceProbability && voicePower > voiceOverRestRatio * restPower; }
    bool isSure() const { return probability >= sureProbability && voicePower > restPower; }

    bool operator==(const Separation&) const = default;
};

} // namespace talvane
