#pragma once

#include "core/diagnosis/DeviceFacts.hpp"
#include "core/diagnosis/Issue.hpp"
#include "core/diagnosis/PartRating.hpp"
#include "core/diagnosis/SoundRange.hpp"
#include "core/diagnosis/Verdict.hpp"
#include "core/diagnosis/Zones.hpp"
#include "core/measurement/Meters.hpp"

#include <optional>
#include <vector>

namespace talvane {

class CheckSummary;

// The three measures the part ratings read.
struct PartMeasures {
    std::optional<float> levelDB; // speech level
    std::optional<float> snrDB;   // voice over background
    std::optional<SoundRange> range;

    // From a finished or running tally on this device.
    static PartMeasures of(const CheckSummary& summary, const DeviceFacts& device);
    // Live: the level once speech was heard, the ratio once the pauses have
    // lasted long enough to measure the room.
    static PartMeasures of(const Meters& meters, const DeviceFacts& device);

    bool operator==(const PartMeasures&) const = default;
};

// Rates the voice, the background and the microphone with its connection.
namespace Parts {

inline constexpr float targetDB = -25;
// The span of speech levels that calls want: the flat top of the voice curve.
inline constexpr ZoneRange callRangeDB{-32, -18};

// The part an issue belongs to, if any.
std::optional<Part> part(Issue issue);

// One part from the verdict's findings and the measures.
PartRating rate(Part part, const Verdict& verdict, const PartMeasures& measures, const DeviceFacts& device);
// Every part, in the order voice, background, connection.
std::vector<PartRating> rate(const Verdict& verdict, const PartMeasures& measures, const DeviceFacts& device);

// Keeps a gauge from flickering at a segment boundary: a rating that stays at
// its level but would change segments while within 0.03 of the boundary keeps
// the previous knob.
std::vector<PartRating> hold(const std::vector<PartRating>& ratings, const std::vector<PartRating>& previous);

} // namespace Parts

} // namespace talvane
