/*
 * Keeps the user's word, the decibel span and the grade of each voice and room zone in tables
 * indexed by the zone's value, so every lookup goes through row(). The classifying functions test
 * their thresholds directly and do not read the spans, so a changed threshold must be changed in
 * both places.
 */
#include "core/diagnosis/Zones.hpp"

namespace talvane {

namespace {

struct VoiceRow {
    std::string_view raw;
    ZoneRange range;
    VerdictLevel level;
};
// Rows must stay in VoiceZone declaration order. Neighbouring spans share an end, such as -48
// closing "too quiet" and opening "a bit quiet"; voiceZone decides which side owns it.
constexpr std::array<VoiceRow, 4> voiceRows{{
    {"too quiet", {-60, -48}, VerdictLevel::poor},
    {"a bit quiet", {-48, -38}, VerdictLevel::fair},
    {"just right", {-38, -12}, VerdictLevel::good},
    {"too loud", {-12, 0}, VerdictLevel::fair},
}};

struct RoomRow {
    std::string_view raw;
    ZoneRange range;
    VerdictLevel level;
};
constexpr std::array<RoomRow, 2> roomRows{{
    {"noisy", {0, 30}, VerdictLevel::fair},
    {"quiet", {30, 40}, VerdictLevel::good},
}};

const VoiceRow& row(VoiceZone zone) { return voiceRows.at(static_cast<std::size_t>(zone)); }
const RoomRow& row(RoomZone zone) { return roomRows.at(static_cast<std::size_t>(zone)); }

} // namespace

VoiceZone voiceZone(float levelDB) {
    if (levelDB < -48) return VoiceZone::veryQuiet;
    if (levelDB < -38) return VoiceZone::quiet;
    // -12 itself is still right, while -48 and -38 belong to the louder zone: -48 gives quiet, -38
    // gives right.
    if (levelDB <= -12) return VoiceZone::right;
    return VoiceZone::loud;
}

RoomZone roomZone(float snrDB) { return snrDB < 30 ? RoomZone::noisy : RoomZone::quiet; }

std::string_view rawValue(VoiceZone zone) { return row(zone).raw; }
std::string_view rawValue(RoomZone zone) { return row(zone).raw; }

std::optional<VoiceZone> voiceZoneFromRaw(std::string_view raw) {
    for (VoiceZone zone : allVoiceZones)
        if (rawValue(zone) == raw) return zone;
    return std::nullopt;
}

std::optional<RoomZone> roomZoneFromRaw(std::string_view raw) {
    // RoomZone has no all-cases array, so both cases are listed here and a new case must be added
    // here too.
    for (RoomZone zone : {RoomZone::noisy, RoomZone::quiet})
        if (rawValue(zone) == raw) return zone;
    return std::nullopt;
}

ZoneRange range(VoiceZone zone) { return row(zone).range; }
ZoneRange range(RoomZone zone) { return row(zone).range; }
VerdictLevel level(VoiceZone zone) { return row(zone).level; }
VerdictLevel level(RoomZone zone) { return row(zone).level; }

} // namespace talvane
