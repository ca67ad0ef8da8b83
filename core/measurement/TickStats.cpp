/*
 * Folds one separator report into the tick, keeping the highest voice and rest levels and latching
 * speech once any report qualifies.
 */
#include "core/measurement/TickStats.hpp"

#include <algorithm>

namespace talvane {

void TickStats::addSeparation(float probability, float voicePower, float restPower) {
    const float v = powerToDB(voicePower);
    const float r = powerToDB(restPower);
    voiceDB = voiceDB ? std::max(*voiceDB, v) : v;
    restDB = restDB ? std::max(*restDB, r) : r;
    speech = speech || (probability >= 0.5f && voicePower > 0.25f * restPower);
}

} // namespace talvane
