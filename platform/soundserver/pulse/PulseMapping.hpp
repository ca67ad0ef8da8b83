#pragma once

#include "platform/soundserver/pulse/PulseWorld.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace talvane::hal {

// How the sound server's records read as audio hardware properties. Plain
// functions of the mirror, so every rule can be checked without a server.
namespace PulseMapping {

// The 'tran' code of a source (`isSink` false) or sink.
std::uint32_t transport(const PulseDevice& device, bool isSink);
// Present devices are alive unless their active port is known to be unplugged.
bool isAlive(const PulseDevice& device);
// 'ssrc' of a sink: headphones or speakers, by its active port; none without one.
std::optional<std::uint32_t> dataSource(const PulseDevice& sink);
// The rate as a device property; none when the server reports no usable rate.
std::optional<double> sampleRate(const PulseDevice& device);

// Average of the channel volumes as 0...1; a volume above 100 % reads as 1.
std::optional<float> scalarVolume(const std::vector<std::uint32_t>& volume);
// The volume in dB (0 dB = 100 %), never below `minimumDB`.
std::optional<float> decibels(const std::vector<std::uint32_t>& volume);
constexpr double minimumDB = -96.0;
// The dB range a write may use: up to 0 dB, or up to the current level when
// the volume is already above 100 % (so a step up never cuts it silently).
std::pair<double, double> decibelRange(const std::vector<std::uint32_t>& volume);
// The channel volumes a write asks for: their mean is the value written and
// the balance between channels stays. None when a scalar write must leave the
// volume alone: asking for 100 % of a volume already above 100 %.
std::optional<std::vector<std::uint32_t>> scalarWrite(const std::vector<std::uint32_t>& current, float value);
std::vector<std::uint32_t> decibelWrite(const std::vector<std::uint32_t>& current, float decibels);

// A recording stream that counts as a process taking input: not corked, not
// on a monitor source and not a level meter's peak-detect stream.
bool takesInput(const PulseWorld& world, const PulseStream& sourceOutput);

} // namespace PulseMapping

} // namespace talvane::hal
