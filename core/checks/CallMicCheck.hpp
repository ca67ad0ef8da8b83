#pragma once

#include "core/checks/InputUser.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace talvane {

// Notices that a call application takes its audio from another microphone
// than the one the user checked a little earlier.
struct CallMicCheck {
    // How long a finished check speaks for the microphone to use, in seconds.
    static constexpr double window = 900;

    struct Mismatch {
        InputUser user;  // the call application
        std::string uid; // the microphone it uses
        bool operator==(const Mismatch&) const = default;
    };

    // Maps a device UID to the microphone behind it, or none.
    using Resolve = std::function<std::optional<std::string>(const std::string& uid)>;

    // The first call application whose resolved microphones leave out the
    // checked one, with the first of them. None when the check is older than
    // the window (or its time is not a number), or has no device UID.
    static std::optional<Mismatch> mismatch(const std::string& checkedUID, double checkedAt, double now,
                                            const std::vector<InputUser>& users, const Resolve& resolve);
};

} // namespace talvane
