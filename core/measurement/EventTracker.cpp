#include "core/measurement/EventTracker.hpp"

#include <algorithm>

#include "core/measurement/Percentile.hpp"

namespace talvane {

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
    decay.reset();  // far end or gain change: the fall can no longer be trusted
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
    if (rt60s.size() >= decaysForMedian) reverbSeconds = median(rt60s);
    decay.reset();
    lastStepDB = level;
    return rt60;
  }
  return finish();
}

}  // namespace talvane
