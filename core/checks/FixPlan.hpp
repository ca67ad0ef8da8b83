#pragma once

#include "core/diagnosis/Context.hpp"
#include "core/diagnosis/DeviceFacts.hpp"

#include <optional>

namespace talvane::FixPlan {

// The input worth switching to: among the context's other inputs, in the
// system's order, those alive, built in or USB, and not the microphone that cut
// out; the first built-in one, else the first of them, else none.
std::optional<DeviceFacts> otherInput(const Context& context);

} // namespace talvane::FixPlan
