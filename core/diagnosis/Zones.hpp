#pragma once

#include "core/diagnosis/VerdictLevel.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace talvane {

// A closed span of decibels.
struct ZoneRange {
    float lower = 0;
    float upper = 0;
    bool operator==(const ZoneRange&) const = default;
};

// Where a speech level lies, in the user's words.
enum class VoiceZone { veryQuiet, quiet, right, loud };
inline constexpr std::array<VoiceZone, 4> allVoiceZones{VoiceZone::veryQuiet, VoiceZone::quiet, VoiceZone::right,
                                                        VoiceZone::loud};

// Where a voice over background lies.
enum class RoomZone { noisy, quiet };

// Below -48 very quiet, below -38 quiet, up to -12 right, above it loud.
VoiceZone voiceZone(float levelDB);
// Below 30 dB noisy, otherwise (also not a number) quiet.
RoomZone roomZone(float snrDB);

// "too quiet", "a bit quiet", "just right", "too loud"; "noisy", "quiet".
std::string_view rawValue(VoiceZone zone);
std::string_view rawValue(RoomZone zone);
// Exactly the raw values above.
std::optional<VoiceZone> voiceZoneFromRaw(std::string_view rawValue);
std::optional<RoomZone> roomZoneFromRaw(std::string_view rawValue);

ZoneRange range(VoiceZone zone);
ZoneRange range(RoomZone zone);
VerdictLevel level(VoiceZone zone);
VerdictLevel level(RoomZone zone);

} // namespace talvane
