#pragma once

#include "core/diagnosis/VerdictLevel.hpp"

#include <optional>
#include <string>

namespace talvane {

// Keeps a fair or poor status icon up for a few seconds after the verdict got
// better, so that the icon does not flicker between states.
struct IconHold {
    static constexpr double seconds = 3;

    struct Held {
        VerdictLevel level = VerdictLevel::fair;
        std::optional<std::string> title;
        double until = 0; // the caller's monotonic seconds
        bool operator==(const Held&) const = default;
    };

    struct Shown {
        VerdictLevel level = VerdictLevel::idle;
        std::optional<std::string> title;
        std::optional<double> askAt; // ask again then: the hold ends
        bool operator==(const Shown&) const = default;
    };

    std::optional<Held> held;

    // What to show for this level and title now. A good level during a hold
    // shows fair with the held title until the hold ends; the hold ends
    // strictly at `until`, and a time that is not a number never extends it.
    Shown show(VerdictLevel level, std::optional<std::string> title, double now);

    bool operator==(const IconHold&) const = default;
};

} // namespace talvane
