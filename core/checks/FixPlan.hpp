#pragma once

#include "core/checks/Fix.hpp"
#include "core/diagnosis/Context.hpp"
#include "core/diagnosis/DeviceFacts.hpp"
#include "core/diagnosis/Finding.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace talvane::FixPlan {

// Volume steps stop short of the ends of the scale: at or past them the fix
// gives way to the limit sentence.
inline constexpr float maxVolume = 0.99f;
inline constexpr float minVolume = 0.01f;

// The remedy for a finding, or none when nothing is left to try.
std::optional<Fix> fix(const Finding& finding, const Context& context, std::optional<float> inputVolume);

// The sentence shown when the volume fix has run out; for the level issues
// with a known volume exactly one of fix() and limit() answers.
std::optional<std::string> limit(const Finding& finding, std::string_view deviceName, std::optional<float> inputVolume);

// The input worth switching to: among the context's other inputs, in the
// system's order, those alive, built in or USB, and not the microphone that cut
// out; the first built-in one, else the first of them, else none.
std::optional<DeviceFacts> otherInput(const Context& context);

} // namespace talvane::FixPlan
