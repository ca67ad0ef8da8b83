#pragma once

#include "core/diagnosis/DeviceFacts.hpp"

#include <optional>
#include <string>

namespace talvane {

// The call's microphone dropped out.
struct CutOut {
    enum class Reason {
        vanished, // no longer connected
        notAlive, // still listed, but no longer reported alive
    };

    DeviceFacts device; // the microphone the call was using
    Reason reason = Reason::vanished;
    std::optional<std::string> app;      // the call application's name, when known
    std::optional<std::string> nowUsing; // the microphone the call uses now, when known

    bool operator==(const CutOut&) const = default;
};

} // namespace talvane
