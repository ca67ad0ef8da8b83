#pragma once

#include "core/measurement/Decibels.hpp"
#include "core/measurement/Ring.hpp"

#include <array>
#include <optional>

namespace talvane {

// Estimates the room's reverberation time from how the level falls after a
// word ends. It is fed one mean-square power per 5 ms step of the decay band,
// notices a fast fall that starts during voice well above the floor, follows it
// for 10 dB and turns the time it took into an RT60.
struct EventTracker {
    static constexpr double stepSeconds = 0.005;
    static constexpr int smoothingSteps = 3;
    static constexpr float startFallDB = 0.5f;
    static constexpr float startHeightDB = 15;
    static constexpr float targetFallDB = 10;
    static constexpr int maxSteps = 200; // 1 s
    static constexpr int keptDecays = 80;
    static constexpr int decaysForMedian = 10;

    struct Decay {
        float startDB;
        float targetDB;
        int steps;

        bool operator==(const Decay&) const = default;
    };

    float lastDB = silentDB; // the analyser's previous frame level, kept here for its click test
    float lastStepDB = silentDB;
    std::array<float, smoothingSteps> stepPowers{};
    int stepIndex = 0;
    std::optional<Decay> decay;
    Ring<double> rt60s{keptDecays};
    std::optional<double> reverbSeconds;

    // One step's power, the floor to measure against (absent when unknown or
    // while the far end speaks) and whether the voice detector says voice.
    // Gives the reverberation time in seconds when this step completed a decay.
    std::optional<double> step(float power, std::optional<float> floorDB, bool voice);

private:
    double medianRT60() const;
};

} // namespace talvane
