#pragma once

#include "core/measurement/Decibels.hpp"

#include <optional>
#include <vector>

namespace talvane {

// What one tick (the frames measured between two snapshots) contributes to the
// voice timeline.
struct TickStats {
    float levelDB = silentDB;     // highest speech-band frame level
    bool voice = false;           // some frame was a voice frame
    bool clipped = false;         // some frame of the followed channel clipped
    std::optional<float> voiceDB; // highest voice level the separator reported
    std::optional<float> restDB;  // highest rest (non-voice) level it reported
    bool speech = false;          // some separator report said voice
    std::vector<double> decays;   // reverberation times (s) of decays completed in the tick

    // Takes one separator report: its probability and its voice and rest powers.
    void addSeparation(float probability, float voicePower, float restPower);

    bool operator==(const TickStats&) const = default;
};

} // namespace talvane
