#pragma once

#include "core/diagnosis/DeviceFacts.hpp"

#include <string>

namespace talvane {

// The call application uses another microphone than the one the user checked last.
struct CallMicMismatch {
    std::string app;       // the call application's name
    std::string usingName; // the device it uses
    DeviceFacts checked;   // the microphone checked last

    bool operator==(const CallMicMismatch&) const = default;
};

} // namespace talvane
