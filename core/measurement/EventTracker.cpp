#include "core/measurement/EventTracker.hpp"

#include <algorithm>

namespace talvane {

// The upper median of the kept times, selected in a copy on the stack: decays
// complete several times a second in speech, and measuring a frame allocates nothing.
double EventTracker::medianRT60() const {
    std::array<double, keptDecays> sorted;
    const auto count = static_cast<std::size_t>(rt60s.size());
    std::copy(rt60s.begin(), rt60s.end(), sorted.begin());
    const std::size_t middle = std::min(count - 1, count / 2);
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(middle),
                     sorted.begin() + static_cast<std::ptrdiff_t>(count));
    return sorted[middle];
}

std::optional<double> EventTracker::step(float power, std::optional<float> floorDB, bool voice) {
    stepPowers[static_cast<std::size_t>(stepIndex)] = power;
    stepIndex = (stepIndex + 1) % smoothingSteps;
    double total = 0;
    for (float p : stepPowers) total += p;
    const float level = powerToDB(static_cast<float>(total / smoothingSteps));

    const auto finish = [&]() -> std::optional<double> {
        lastStepDB = level;
        return std::nullopt;
    };

    if (!floorDB) {
        decay.reset(); // far end or gain change: the fall can no longer be trusted
        return finish();
    }
    if (!decay) {
        if (!voice) return finish();
        const float previous = lastStepDB;
        if (!(level < previous - startFallDB && previous > *floorDB + startHeightDB)) return finish();
        // The start height makes the room to the floor always exceed the target.
        decay = Decay{previous, std::min(targetFallDB, previous - *floorDB - 2), 0};
    }
    decay->steps += 1;
    if (level > decay->startDB - startFallDB || decay->steps >= maxSteps + 1) {
        decay.reset();
        return finish();
    }
    if (level <= decay->startDB - decay->targetDB) {
        const double rt60 = decay->steps * 60.0 * stepSeconds / decay->targetDB;
        rt60s.append(rt60);
        if (rt60s.size() >= decaysForMedian) reverbSeconds = medianRT60();
        decay.reset();
        lastStepDB = level;
        return rt60;
    }
    return finish();
}

} // namespace talvane
