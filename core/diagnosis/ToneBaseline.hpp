#pragma once

#include "core/measurement/Meters.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace talvane {

// What is usual for one microphone and voice: the balance of the 80 to 250 Hz
// band, learned slowly from clear speech over a quiet background. Once enough
// voice has gone in, the boomy judge compares the present balance with it.
struct ToneBaseline {
    // Seconds of voice before the baseline is trusted.
    static constexpr double readySeconds = 120;
    // How far the low band may rise above a trusted baseline before the voice counts as boomy.
    static constexpr float riseDB = 4;

    std::optional<float> balanceDB; // none until the first sample
    double voiceSeconds = 0;        // voice that has gone into the average

    // The balance once trusted.
    std::optional<float> ready() const;

    // Offers one analysis result covering `seconds`. Only a result that
    // analysed new audio teaches anything: the engine also reports on ticks
    // that brought no samples, and those would count the same voice twice.
    void learn(const Meters& meters, double seconds, bool boomyRaised, bool newAudio);

    // {"balanceDB"?, "voiceSeconds"}: the balance only when known; the voice
    // seconds are required.
    nlohmann::json toJSON() const;
    static std::optional<ToneBaseline> fromJSON(const nlohmann::json& json);

    bool operator==(const ToneBaseline&) const = default;
};

} // namespace talvane
