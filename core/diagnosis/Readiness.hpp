#pragma once

#include "core/diagnosis/Finding.hpp"
#include "core/diagnosis/VerdictLevel.hpp"

#include <span>
#include <string>

namespace talvane {

// One sentence on how ready the microphone is for a call at this verdict level.
std::string readiness(VerdictLevel level, std::span<const Finding> findings);

} // namespace talvane
