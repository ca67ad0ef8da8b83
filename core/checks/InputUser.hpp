#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvane {

// A process that is taking audio input right now.
struct InputUser {
    std::int32_t pid = -1;
    std::string name;                    // display name, as the capture layer reports it
    std::vector<std::string> deviceUIDs; // the input devices it uses, in the order reported
    std::optional<std::string> bundleID; // absent for processes without one

    // The application family of a bundle identifier: its first three
    // dot-separated components (empty pieces dropped), joined by ".".
    static std::string family(std::string_view bundleID);
    // family(of: bundleID) when the process has a bundle identifier.
    std::optional<std::string> appFamily() const;

    bool operator==(const InputUser&) const = default;
};

} // namespace talvane
