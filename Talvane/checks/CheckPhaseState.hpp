#pragma once

#include "core/checks/ReadyCheck.hpp"

#include <optional>
#include <string>

namespace talvane {

// The progress of a running mic check as the panel shows it.
struct CheckPhaseState {
    // When the check repeats one made before a fix: the fix line's message and
    // " Checking again.".
    std::optional<std::string> note;
    // What the user is asked to do now.
    std::optional<ReadyCheck::Need> need;
    // Whole seconds since the check started.
    int elapsed = 0;
    // Seconds left before a quiet check ends by itself, once that is near.
    std::optional<int> finishingIn;

    bool operator==(const CheckPhaseState&) const = default;
};

} // namespace talvane
