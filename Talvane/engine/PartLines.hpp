#pragma once

#include "Talvane/engine/LiveMeters.hpp"
#include "core/diagnosis/Context.hpp"
#include "core/diagnosis/Parts.hpp"
#include "core/diagnosis/Verdict.hpp"

#include <optional>
#include <vector>

namespace talvane {

// The three rated parts (voice, background, connection) with the remedy for
// the finding behind each: its fix for the device and input volume, or the
// sentence on the limit when the volume has nowhere left to go. A part rated
// without a finding has neither.
std::vector<PartLine> partLines(const Verdict& verdict, const PartMeasures& measures, const Context& context,
                                std::optional<float> inputVolume);

} // namespace talvane
